#pragma once

#include "report/core/EditorStudy.h"

namespace talma::report {

// Where the editor learns which study the viewer shows now.
class StudySource
{
public:
    virtual ~StudySource() = default;
    virtual EditorStudy current() const = 0;
    // The editor became active: returning to the viewer must not reload its study list.
    virtual void clearReloadOnActivate() = 0;
};

} // namespace talma::report
