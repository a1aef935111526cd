/*
 * Builds a multipart mail with a short text part and a PDF attachment, then sends it over SMTPS
 * with libcurl. sendPdf returns an empty string on success and an error text otherwise. The
 * helpers supply the pieces: a base64 body in CRLF-ended lines, random hex for the MIME boundary
 * and the Message-ID, a UTC date header, and a file name that cannot break out of its quotes.
 * readMessage then feeds the finished message to curl through an Upload cursor. isSingleAddress is
 * a separate address check that sendPdf does not call itself.
 */
#include "GatewayMail.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

namespace {

// Encodes in groups of three input bytes and breaks lines after 76 characters (19 groups) with
// CRLF. For example "Ma" gives n = 0x4D6100, whose 6-bit parts 19, 22 and 4 give "TWE", and one
// '=' pads the missing third byte: "TWE=". Empty input gives an empty string.
std::string base64Lines(const std::string& in)
{
    static const char* const table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(in.size() * 4 / 3 + in.size() / 38 + 8);
    size_t column = 0;
    for (size_t i = 0; i < in.size(); i += 3) {
        // Positions past the end read as 0, so the last group can be built from one or two real
        // bytes.
        const auto byte = [&](size_t k) { return k < in.size() ? static_cast<unsigned char>(in[k]) : 0u; };
        const unsigned n = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += i + 1 < in.size() ? table[(n >> 6) & 63] : '=';
        out += i + 2 < in.size() ? table[n & 63] : '=';
        // Every 19th group ends a line, the 76-character limit for base64 lines in MIME.
        if ((column += 4) == 76) {
            out += "\r\n";
            column = 0;
        }
    }
    // A last partial line also gets its CRLF, so the closing boundary that follows starts on a
    // line of its own.
    if (column)
        out += "\r\n";
    return out;
}

std::string randomHex(size_t bytes)
{
    // Each thread seeds its own generator once from random_device, so threads share no generator
    // state.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char* const hex = "0123456789abcdef";
    std::string out;
    // Each byte becomes two hex digits: 12 bytes give 24 characters.
    for (size_t i = 0; i < bytes; ++i) {
        const auto b = static_cast<unsigned>(rng() & 0xff);
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string rfc5322Date()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills the fields in UTC, matching the fixed "+0000" zone; tm_wday counts from
    // Sunday = 0 and tm_year counts from 1900.
    gmtime_r(&now, &utc);
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[utc.tm_wday], utc.tm_mday,
                  months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buf;
}

// A file name inside a quoted header parameter.
std::string quotedName(std::string name)
{
    // Quotes and backslashes become underscores, so the name cannot end the quoted parameter
    // early: a"b.pdf becomes a_b.pdf.
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '"' || c == '\\'; }, '_');
    return name;
}

// Read cursor over the finished message. data is not owned, and the message must outlive the
// transfer.
struct Upload
{
    const std::string* data;
    size_t offset = 0;
};

// libcurl's read callback. It copies as much of the rest of the message as fits into the buffer
// and advances the cursor; once the cursor reaches the end it returns 0, which ends the upload.
size_t readMessage(char* buffer, size_t size, size_t count, void* user)
{
    auto* up = static_cast<Upload*>(user);
    const size_t n = std::min(size * count, up->data->size() - up->offset);
    std::memcpy(buffer, up->data->data() + up->offset, n);
    up->offset += n;
    return n;
}

} // namespace

bool isSingleAddress(std::string_view address)
{
    const auto at = address.find('@');
    // The '@' must be neither the first nor the last character, and the address may have at most
    // 254 characters.
    if (at == std::string_view::npos || at == 0 || at + 1 == address.size() || address.size() > 254)
        return false;
    return std::none_of(address.begin(), address.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Whitespace, control characters, DEL, angle brackets, commas and semicolons are refused,
        // because they could add a recipient or break out of the <...> that sendPdf puts around
        // the address.
        return u <= 0x20 || u == 0x7f || c == '<' || c == '>' || c == ',' || c == ';';
    });
}

std::string sendPdf(const MailAccount& account, const std::string& to, const std::string& fileName,
                    const std::string& pdf)
{
    // A new random boundary for each message separates the text part from the attachment.
    const std::string boundary = "=_talma_" + randomHex(12);
    const std::string name = quotedName(fileName);
    std::string message =
        "Date: " + rfc5322Date() + "\r\nFrom: TALMA reports <" + account.from + ">\r\nTo: <" + to +
        ">\r\nSubject: Report " + name + "\r\nMessage-ID: <" + randomHex(16) +
        "@talma.gateway>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" + boundary +
        "\"\r\n\r\n--" + boundary +
        "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
        "The report is attached.\r\n\r\n--" +
        boundary + "\r\nContent-Type: application/pdf; name=\"" + name +
        "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + name +
        "\"\r\n\r\n" + base64Lines(pdf) + "--" + boundary + "--\r\n";

    CURL* curl = curl_easy_init();
    if (!curl)
        return "cannot start a mail transfer";
    char error[CURL_ERROR_SIZE] = {};
    // The recipient list is freed only after curl_easy_perform, because curl reads it during the
    // transfer.
    curl_slist* recipients = curl_slist_append(nullptr, ("<" + to + ">").c_str());
    Upload upload{&message};
    const std::string mailFrom = "<" + account.from + ">";
    curl_easy_setopt(curl, CURLOPT_URL, account.url.c_str());
    // Only the smtps scheme is allowed, so a URL with any other scheme fails.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtps");
    curl_easy_setopt(curl, CURLOPT_USERNAME, account.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, account.password.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Without caFile, curl verifies the server against its default CA bundle.
    if (!account.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, account.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mailFrom.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // The exact message size is given in advance, so curl knows how much readMessage will supply.
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    // Keeps curl from using signals for timeouts, which libcurl requires for use from several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (rc == CURLE_OK)
        return {};
    // The error buffer holds curl's detailed message when it wrote one; otherwise the generic text
    // for the code is used.
    return error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
}
