#pragma once

#include <QString>

namespace talma::test {

// Puts a signature database into `workDir` (the file the sheet would otherwise fetch, encrypted
// with `password`) holding a small grey signature picture for radiologist `id`, so a sheet signed
// by that radiologist is whole. False, with the reason in `error`, when it cannot be written.
bool writeSignatureFile(const QString& workDir, const QString& password, int id, QString* error);

} // namespace talma::test
