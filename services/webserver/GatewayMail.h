#pragma once

// The e-mail gateway's way out: one message with one PDF attachment, sent over SMTPS with libcurl.

#include <string>
#include <string_view>

struct MailAccount
{
    std::string url;      // smtps://host:port
    std::string user;     // login at the mail server
    std::string password; // from the environment, never from a command line
    std::string caFile;   // the server's certificate must chain to this CA; empty: system store
    std::string from;     // envelope and header sender
};

// A single address as typed, with nothing that could end a header line or add a recipient.
bool isSingleAddress(std::string_view address);

// Mails the PDF bytes as an attachment named fileName. Returns the reason when it failed.
std::string sendPdf(const MailAccount& account, const std::string& to, const std::string& fileName,
                    const std::string& pdf);
