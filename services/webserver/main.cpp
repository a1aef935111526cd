// Loopback stand-in for the reading service's web server: static study files
// under one base path, the handful of server pages the workstation calls, and
// a control endpoint through which tests make chosen paths misbehave.
//
// The e-mail gateway mails an uploaded file through an SMTPS server (--smtp-url).
//
// Control endpoint (outside the base path, form-encoded POST bodies):
//   POST /__control/fault  path=/xray/dicom/_a.jpg kind=404|500|slow|truncate|notjpeg|huge|drip [ms=N]
//        slow waits ms (default 3000) before answering; truncate promises the whole length and
//        closes halfway; huge sends the reply and then filler without end (chunked, no length);
//        drip promises the whole length and sends one byte every ms (default 1000)
//   POST /__control/reset  [path=P ...] clears the faults of the given paths, or every fault
//        without one (test programs run side by side, each clearing only the faults it set)
//   GET  /__control/faults the active faults as JSON
//   POST /__control/settle answers once every request that arrived before it is in the log
//        (at most 5 s), since a request is logged only after its answer has gone out
// Control requests are not logged.
// Request log: METHOD <tab> target as sent <tab> status <tab> body bytes sent.

#include "GatewayMail.h"

#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <span>

#include <pthread.h>

namespace fs = std::filesystem;

namespace {

struct Options
{
    std::string bind = "127.0.0.1";
    int port = 8088;
    fs::path root = ".";
    fs::path logFile;
    fs::path uploads;
    std::string base = "/xray/";
    size_t threads = 64;
    MailAccount mail; // the gateway's SMTPS server; no URL: the gateway cannot mail
};

// ---------------------------------------------------------------- helpers

std::string htmlEscape(std::string_view in)
{
    std::string out;
    out.reserve(in.size());
    for (char c : in) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string jsonString(std::string_view in)
{
    std::string out = "\"";
    for (unsigned char c : in) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

std::string contentTypeFor(std::string_view name)
{
    const auto dot = name.rfind('.');
    std::string ext = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::map<std::string, std::string> types = {
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"bmp", "image/bmp"},
        {"pdf", "application/pdf"},
        {"htm", "text/html; charset=utf-8"},
        {"html", "text/html; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"},
        {"inf", "text/plain; charset=utf-8"},
        {"wav", "audio/wav"},
        {"exe", "application/octet-stream"},
        {"abs", "application/octet-stream"},
    };
    const auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

// A request path below the base is accepted only as plain name segments, so
// neither "..", "." nor empty segments (already percent-decoded by the
// library) can reach outside the served folder.
std::optional<fs::path> safeRelative(std::string_view rel)
{
    if (rel.empty())
        return std::nullopt;
    fs::path out;
    size_t start = 0;
    while (start <= rel.size()) {
        const size_t slash = rel.find('/', start);
        const std::string_view seg =
            rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (seg.empty() || seg == "." || seg == ".." || seg.find('\0') != std::string_view::npos ||
            seg.find('\\') != std::string_view::npos)
            return std::nullopt;
        out /= std::string(seg);
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return out;
}

// Uploaded file names come from the client; only the last path component is
// kept, whichever separator the sender's platform used.
std::optional<std::string> sanitiseFileName(std::string_view name)
{
    const auto cut = name.find_last_of("/\\");
    std::string base(cut == std::string_view::npos ? name : name.substr(cut + 1));
    for (char& c : base)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '_';
    if (base.empty() || base == "." || base == "..")
        return std::nullopt;
    return base;
}

bool writeFileAtomically(const fs::path& target, const std::string& bytes)
{
    static std::atomic<unsigned> counter{0};
    const fs::path tmp =
        target.parent_path() / ("." + target.filename().string() + ".part" + std::to_string(::getpid()) +
                                "-" + std::to_string(counter++));
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            return false;
    }
    std::error_code ec;
    fs::rename(tmp, target, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- request log

class RequestLog
{
public:
    bool open(const fs::path& file)
    {
        if (file.empty())
            return true;
        std::error_code ec;
        if (file.has_parent_path())
            fs::create_directories(file.parent_path(), ec);
        // Append mode: tests may truncate the file while the server runs.
        file_ = std::fopen(file.c_str(), "a");
        return file_ != nullptr;
    }
    ~RequestLog()
    {
        if (file_)
            std::fclose(file_);
    }
    void write(const std::string& method, const std::string& target, int status, size_t bytes)
    {
        if (!file_)
            return;
        std::lock_guard lock(mutex_);
        std::fprintf(file_, "%s\t%s\t%d\t%zu\n", method.c_str(), target.c_str(), status, bytes);
        std::fflush(file_);
    }

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

// ---------------------------------------------------------------- faults

struct Fault
{
    std::string kind; // one of FaultTable::kinds
    int ms = 0;
};

class FaultTable
{
public:
    static constexpr std::string_view kinds[] = {"404", "500", "slow", "truncate", "notjpeg", "huge", "drip"};
    static bool validKind(std::string_view k)
    {
        return std::find(std::begin(kinds), std::end(kinds), k) != std::end(kinds);
    }
    // The kinds that take a time, with the time they use when none is given.
    static std::optional<int> defaultMs(std::string_view k)
    {
        if (k == "slow")
            return 3000;
        if (k == "drip")
            return 1000;
        return std::nullopt;
    }
    void set(const std::string& path, Fault f)
    {
        std::lock_guard lock(mutex_);
        faults_[path] = std::move(f);
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        faults_.clear();
    }
    void clear(const std::vector<std::string>& paths)
    {
        std::lock_guard lock(mutex_);
        for (const std::string& p : paths)
            faults_.erase(p);
    }
    // A fault registered with a query string only hits that exact target;
    // one without hits the path whatever the query.
    std::optional<Fault> find(const std::string& path, const std::string& target) const
    {
        std::lock_guard lock(mutex_);
        if (auto it = faults_.find(target); it != faults_.end())
            return it->second;
        if (auto it = faults_.find(path); it != faults_.end())
            return it->second;
        return std::nullopt;
    }
    std::string json() const
    {
        std::lock_guard lock(mutex_);
        std::string out = "[";
        bool first = true;
        for (const auto& [path, f] : faults_) {
            if (!first)
                out += ",";
            first = false;
            out += "{\"path\":" + jsonString(path) + ",\"kind\":" + jsonString(f.kind);
            if (defaultMs(f.kind))
                out += ",\"ms\":" + std::to_string(f.ms);
            out += "}";
        }
        out += "]\n";
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Fault> faults_;
};

// ---------------------------------------------------------------- replies

// Body bytes pushed by a content provider are invisible to the logger (the
// response body stays empty), so the provider counts them here; the logger
// runs on the same worker thread right after the body was written.
thread_local size_t t_providerBytes = 0;
// Whether the request this thread serves is counted in the server's requests in flight.
thread_local bool t_inFlight = false;

struct Reply
{
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::optional<fs::path> file; // streamed from disk instead of body
    uintmax_t fileSize = 0;
    std::vector<std::pair<std::string, std::string>> headers;

    static Reply text(int status, std::string body)
    {
        Reply r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }
    static Reply html(std::string body)
    {
        Reply r;
        r.contentType = "text/html; charset=utf-8";
        r.body = std::move(body);
        return r;
    }
};

// How a reply's body goes out: whole, or misbehaving as a fault asks.
struct Delivery
{
    enum Kind { Whole, Truncate, Endless, Drip } kind = Whole;
    int ms = 0; // the pause between two bytes of a drip
};

// The bytes of a reply at any offset, whether they sit in memory or on disk.
class BodySource
{
public:
    explicit BodySource(Reply& r)
    {
        if (r.file) {
            file_.open(*r.file, std::ios::binary);
            size_ = static_cast<size_t>(r.fileSize);
        } else {
            body_ = std::move(r.body);
            size_ = body_.size();
        }
    }
    size_t size() const { return size_; }
    // Fills up to n bytes from offset; 0 at the end or when the file cannot be read.
    size_t read(size_t offset, char* buf, size_t n)
    {
        if (offset >= size_)
            return 0;
        n = std::min(n, size_ - offset);
        if (!file_.is_open()) {
            std::memcpy(buf, body_.data() + offset, n);
            return n;
        }
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(offset));
        file_.read(buf, static_cast<std::streamsize>(n));
        return static_cast<size_t>(file_.gcount());
    }

private:
    std::ifstream file_;
    std::string body_;
    size_t size_ = 0;
};

bool writeCounted(httplib::DataSink& sink, const char* data, size_t n)
{
    if (!sink.write(data, n))
        return false;
    t_providerBytes += n;
    return true;
}

void emit(Reply r, httplib::Response& res, Delivery how = {})
{
    res.status = r.status;
    for (auto& [k, v] : r.headers)
        res.set_header(k, v);

    if (how.kind == Delivery::Whole && !r.file) {
        res.set_content(r.body, r.contentType);
        return;
    }
    const std::string type = r.contentType;
    auto src = std::make_shared<BodySource>(r);
    const size_t total = src->size();

    switch (how.kind) {
    case Delivery::Whole:
    case Delivery::Truncate: {
        const size_t limit = how.kind == Delivery::Truncate ? total / 2 : total;
        res.set_content_provider(
            total, type, [src, limit](size_t offset, size_t length, httplib::DataSink& sink) {
                if (offset >= limit)
                    return false; // drop the connection mid-body
                char buf[64 * 1024];
                const size_t got = src->read(offset, buf, std::min({sizeof buf, length, limit - offset}));
                return got > 0 && writeCounted(sink, buf, got);
            });
        return;
    }
    case Delivery::Drip:
        res.set_content_provider(total, type,
                                 [src, ms = how.ms](size_t offset, size_t, httplib::DataSink& sink) {
                                     char byte = 0;
                                     if (src->read(offset, &byte, 1) != 1 || !writeCounted(sink, &byte, 1))
                                         return false;
                                     std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                                     return true;
                                 });
        return;
    case Delivery::Endless:
        // No length: only the client can end it, by closing the connection.
        res.set_chunked_content_provider(type, [src](size_t offset, httplib::DataSink& sink) {
            char buf[64 * 1024] = {};
            const size_t got = src->read(offset, buf, sizeof buf);
            return writeCounted(sink, buf, got > 0 ? got : sizeof buf);
        });
        return;
    }
}

// ---------------------------------------------------------------- server

class StudyWebServer
{
public:
    explicit StudyWebServer(Options opt) : opt_(std::move(opt)) {}

    bool start()
    {
        if (!log_.open(opt_.logFile)) {
            std::cerr << "talma-webserver: cannot open log file " << opt_.logFile << "\n";
            return false;
        }
        std::error_code ec;
        if (!opt_.uploads.empty() && fs::create_directories(opt_.uploads, ec))
            fs::permissions(opt_.uploads, fs::perms::owner_all, ec);

        const size_t threads = opt_.threads;
        server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
        server_.set_keep_alive_max_count(1000);
        server_.set_keep_alive_timeout(5);
        // Small answers on a kept-alive connection otherwise wait for the peer's delayed ACK.
        server_.set_tcp_nodelay(true);
        server_.set_payload_max_length(256u * 1024 * 1024);

        auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        server_.Put(".*", handler);
        server_.Delete(".*", handler);
        server_.Options(".*", handler);

        server_.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            // A thread adds itself once: a request of its own that never reached the logger (a
            // peer gone halfway) is then taken over by this one instead of counting forever.
            if (!std::exchange(t_inFlight, true))
                ++inFlight_;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server_.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
            const bool counted = std::exchange(t_inFlight, false);
            if (req.path.rfind("/__control/", 0) != 0)
                logRequest(req, res);
            if (counted)
                --inFlight_;
        });

        if (!server_.bind_to_port(opt_.bind, opt_.port)) {
            std::cerr << "talma-webserver: cannot bind " << opt_.bind << ":" << opt_.port << "\n";
            return false;
        }
        return true;
    }

    void logRequest(const httplib::Request& req, const httplib::Response& res)
    {
        size_t bytes = 0;
        if (req.method != "HEAD")
            bytes = res.body.empty() ? t_providerBytes : res.body.size();
        t_providerBytes = 0;
        log_.write(req.method, req.target.empty() ? req.path : req.target, res.status, bytes);
    }

    // Waits until no request but the caller's own is between its arrival and its log line.
    Reply settle()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (inFlight_.load() > 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return Reply::text(200, "ok\n");
    }

    bool run() { return server_.listen_after_bind(); }
    void stop() { server_.stop(); }

private:
    // One entry per page or script: its path (below the base, or absolute for the control
    // endpoint), the method it takes (GET also answers HEAD) and its handler.
    enum class Verb { Get, Post };
    struct Route
    {
        std::string_view path;
        Verb verb;
        Reply (*handler)(StudyWebServer&, const httplib::Request&);
    };

    static std::span<const Route> scripts()
    {
        static constexpr Route table[] = {
            {"registration.cfm", Verb::Get,
             [](StudyWebServer&, const httplib::Request&) { return registrationPage(); }},
            {"dailyreport.cfm", Verb::Get,
             [](StudyWebServer&, const httplib::Request& req) { return dailyReportPage(req); }},
            {"saveattachedfile.cfm", Verb::Post,
             [](StudyWebServer& s, const httplib::Request& req) { return s.saveAttachedFile(req); }},
            {"emailgateway.cfm", Verb::Post,
             [](StudyWebServer& s, const httplib::Request& req) { return s.emailGateway(req); }},
        };
        return table;
    }

    static std::span<const Route> controls()
    {
        static constexpr Route table[] = {
            {"/__control/fault", Verb::Post,
             [](StudyWebServer& s, const httplib::Request& req) { return s.setFault(req); }},
            {"/__control/reset", Verb::Post,
             [](StudyWebServer& s, const httplib::Request& req) {
                 if (const size_t n = req.get_param_value_count("path"); n > 0) {
                     std::vector<std::string> paths;
                     for (size_t i = 0; i < n; ++i)
                         paths.push_back(req.get_param_value("path", i));
                     s.faults_.clear(paths);
                 } else {
                     s.faults_.clear();
                 }
                 return Reply::text(200, "ok\n");
             }},
            {"/__control/settle", Verb::Post,
             [](StudyWebServer& s, const httplib::Request&) { return s.settle(); }},
            {"/__control/faults", Verb::Get,
             [](StudyWebServer& s, const httplib::Request&) {
                 Reply r;
                 r.contentType = "application/json";
                 r.body = s.faults_.json();
                 return r;
             }},
        };
        return table;
    }

    static const Route* findRoute(std::span<const Route> table, std::string_view path)
    {
        const auto it =
            std::find_if(table.begin(), table.end(), [&](const Route& r) { return r.path == path; });
        return it == table.end() ? nullptr : &*it;
    }

    Reply answer(const Route& route, const httplib::Request& req)
    {
        const bool allowed =
            route.verb == Verb::Post ? req.method == "POST" : req.method == "GET" || req.method == "HEAD";
        if (allowed)
            return route.handler(*this, req);
        Reply r = Reply::text(405, "Method Not Allowed\n");
        r.headers.emplace_back("Allow", route.verb == Verb::Post ? "POST" : "GET, HEAD");
        return r;
    }

    void handle(const httplib::Request& req, httplib::Response& res)
    {
        t_providerBytes = 0;
        if (req.path.rfind("/__control/", 0) == 0) {
            const Route* route = findRoute(controls(), req.path);
            emit(route ? answer(*route, req) : Reply::text(404, "Not Found\n"), res);
            return;
        }

        const auto fault = faults_.find(req.path, req.target);
        const std::string_view kind = fault ? std::string_view(fault->kind) : std::string_view();
        if (kind == "404" || kind == "500") {
            emit(kind == "404" ? Reply::text(404, "Not Found\n")
                               : Reply::text(500, "Internal Server Error\n"),
                 res);
            return;
        }
        if (kind == "slow")
            std::this_thread::sleep_for(std::chrono::milliseconds(fault->ms));

        Reply reply = route(req);

        if (kind == "notjpeg") {
            // What a misconfigured server sends: an error page under the image's name.
            Reply bad;
            bad.contentType = contentTypeFor(req.path);
            bad.body =
                "<html><body><h1>Error</h1><p>The requested image could not be rendered.</p></body></html>\n";
            reply = std::move(bad);
        }
        Delivery how;
        if (kind == "truncate")
            how.kind = Delivery::Truncate;
        else if (kind == "huge")
            how.kind = Delivery::Endless;
        else if (kind == "drip")
            how = {Delivery::Drip, fault->ms};
        emit(std::move(reply), res, how);
    }

    Reply route(const httplib::Request& req)
    {
        if (req.path.rfind(opt_.base, 0) != 0)
            return Reply::text(404, "Not Found\n");
        const std::string rel = req.path.substr(opt_.base.size());
        if (const Route* script = findRoute(scripts(), rel))
            return answer(*script, req);
        static constexpr Route files{"", Verb::Get, [](StudyWebServer& s, const httplib::Request& r) {
                                         return s.staticFile(r.path.substr(s.opt_.base.size()));
                                     }};
        return answer(files, req);
    }

    Reply staticFile(const std::string& rel) const
    {
        const auto relPath = safeRelative(rel);
        if (!relPath)
            return Reply::text(404, "Not Found\n");
        const fs::path full = opt_.root / *relPath;
        std::error_code ec;
        if (!fs::is_regular_file(full, ec))
            return Reply::text(404, "Not Found\n");
        const auto size = fs::file_size(full, ec);
        if (ec)
            return Reply::text(404, "Not Found\n");
        Reply r;
        r.contentType = contentTypeFor(rel);
        r.file = full;
        r.fileSize = size;
        return r;
    }

    static Reply registrationPage()
    {
        return Reply::html(
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Create an account</title></head>\n"
            "<body><h1>Create an account</h1>\n"
            "<form method=\"post\" action=\"registration.cfm\">\n"
            "<p><label>Name <input name=\"docname\"></label></p>\n"
            "<p><label>E-mail <input name=\"email\" type=\"email\"></label></p>\n"
            "<p><label>Login <input name=\"login\"></label></p>\n"
            "<p><button type=\"submit\">Register</button></p>\n"
            "</form></body></html>\n");
    }

    static Reply dailyReportPage(const httplib::Request& req)
    {
        const std::string docname = htmlEscape(req.get_param_value("docname"));
        return Reply::html(
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Daily report</title></head>\n"
            "<body><h1>Daily report</h1>\n<p>Account: <span id=\"docname\">" +
            docname + "</span></p>\n</body></html>\n");
    }

    Reply saveAttachedFile(const httplib::Request& req) const
    {
        if (!req.is_multipart_form_data() || !req.has_file("Userfile"))
            return Reply::text(400, "No file part named Userfile\n");
        const auto part = req.get_file_value("Userfile");
        const auto name = sanitiseFileName(part.filename);
        if (!name)
            return Reply::text(400, "Missing file name\n");
        if (opt_.uploads.empty() || !writeFileAtomically(opt_.uploads / *name, part.content))
            return Reply::text(500, "Could not store the file\n");
        return Reply::text(200, "File " + *name + " uploaded (" + std::to_string(part.content.size()) +
                                    " bytes)\n");
    }

    // Every post is logged as one JSON line (repeated fields become arrays, so nothing the client
    // sent is lost); then the uploaded file named by "myfilename" goes as a PDF attachment to "email".
    Reply emailGateway(const httplib::Request& req)
    {
        const std::string type = req.get_header_value("Content-Type");
        if (type.rfind("application/x-www-form-urlencoded", 0) != 0)
            return Reply::text(415, "Expected a url-encoded form\n");

        std::string line = "{";
        bool first = true;
        for (auto it = req.params.begin(); it != req.params.end();) {
            const auto range = req.params.equal_range(it->first);
            if (!first)
                line += ",";
            first = false;
            line += jsonString(it->first) + ":";
            if (std::distance(range.first, range.second) == 1) {
                line += jsonString(range.first->second);
            } else {
                line += "[";
                for (auto v = range.first; v != range.second; ++v)
                    line += (v == range.first ? "" : ",") + jsonString(v->second);
                line += "]";
            }
            it = range.second;
        }
        line += "}\n";

        if (opt_.uploads.empty())
            return Reply::text(500, "No uploads folder\n");
        {
            std::lock_guard lock(gatewayMutex_);
            std::ofstream out(opt_.uploads / "emailgateway.log", std::ios::app | std::ios::binary);
            out << line;
            if (!out.flush())
                return Reply::text(500, "Could not log the request\n");
        }

        if (req.get_param_value_count("email") != 1 || req.get_param_value_count("myfilename") != 1)
            return Reply::text(400, "Need one email and one myfilename\n");
        const std::string address = req.get_param_value("email");
        const std::string fileName = req.get_param_value("myfilename");
        if (!isSingleAddress(address))
            return Reply::text(400, "Not a single e-mail address\n");
        // Only a name the upload script could have stored: no folders, nothing renamed.
        const auto stored = sanitiseFileName(fileName);
        std::error_code ec;
        if (!stored || *stored != fileName || fileName == "emailgateway.log" ||
            !fs::is_regular_file(opt_.uploads / fileName, ec))
            return Reply::text(404, "Unknown file\n");
        std::ifstream in(opt_.uploads / fileName, std::ios::binary);
        const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof())
            return Reply::text(500, "Could not read the file\n");
        if (opt_.mail.url.empty())
            return Reply::text(503, "No mail server configured\n");
        const std::string failure = sendPdf(opt_.mail, address, fileName, pdf);
        if (!failure.empty()) {
            std::cerr << "talma-webserver: mail for " << fileName << " not sent: " << failure << "\n";
            return Reply::text(502, "Mail not sent: " + failure + "\n");
        }
        return Reply::text(200, "Mail sent\n");
    }

    Reply setFault(const httplib::Request& req)
    {
        const std::string path = req.get_param_value("path");
        const std::string kind = req.get_param_value("kind");
        if (path.empty() || !FaultTable::validKind(kind))
            return Reply::text(400, "need path and kind (404, 500, slow, truncate, notjpeg, huge, drip)\n");
        Fault f{kind, FaultTable::defaultMs(kind).value_or(0)};
        if (FaultTable::defaultMs(kind) && req.has_param("ms")) {
            try {
                f.ms = std::max(0, std::stoi(req.get_param_value("ms")));
            } catch (const std::exception&) {
                return Reply::text(400, "ms must be a whole number\n");
            }
        }
        faults_.set(path, f);
        return Reply::text(200, "ok\n");
    }

    Options opt_;
    httplib::Server server_;
    RequestLog log_;
    std::atomic<int> inFlight_{0};
    FaultTable faults_;
    std::mutex gatewayMutex_;
};

// ---------------------------------------------------------------- main

void usage()
{
    std::cerr
        << "usage: talma-webserver [--port 8088] [--bind 127.0.0.1] --root DIR [--log FILE]\n"
           "                       [--uploads DIR] [--base /xray/] [--threads N]\n"
           "                       [--smtp-url smtps://HOST:PORT] [--smtp-ca FILE] [--mail-from ADDRESS]\n"
           "The mail login comes from TALMA_MAIL_USER and TALMA_MAIL_PASSWORD (default talma / talma1).\n";
}

std::optional<Options> parseArgs(int argc, char** argv)
{
    Options o;
    const char* user = std::getenv("TALMA_MAIL_USER");
    const char* password = std::getenv("TALMA_MAIL_PASSWORD");
    o.mail.user = user ? user : "talma";
    o.mail.password = password ? password : "talma1";
    o.mail.from = "reports@talma.test";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        std::optional<std::string> v;
        if (a == "-h" || a == "--help")
            return std::nullopt;
        if (!(v = value())) {
            std::cerr << "talma-webserver: " << a << " needs a value\n";
            return std::nullopt;
        }
        try {
            if (a == "--port")
                o.port = std::stoi(*v);
            else if (a == "--bind")
                o.bind = *v;
            else if (a == "--root")
                o.root = *v;
            else if (a == "--log")
                o.logFile = *v;
            else if (a == "--uploads")
                o.uploads = *v;
            else if (a == "--base")
                o.base = *v;
            else if (a == "--smtp-url")
                o.mail.url = *v;
            else if (a == "--smtp-ca")
                o.mail.caFile = *v;
            else if (a == "--mail-from")
                o.mail.from = *v;
            else if (a == "--threads")
                o.threads = static_cast<size_t>(std::max(8, std::stoi(*v)));
            else {
                std::cerr << "talma-webserver: unknown option " << a << "\n";
                return std::nullopt;
            }
        } catch (const std::exception&) {
            std::cerr << "talma-webserver: bad value for " << a << "\n";
            return std::nullopt;
        }
    }
    if (o.base.empty() || o.base.front() != '/')
        o.base.insert(o.base.begin(), '/');
    if (o.base.back() != '/')
        o.base += '/';
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    const auto opt = parseArgs(argc, argv);
    if (!opt) {
        usage();
        return 2;
    }

    // Block the stop signals before any worker thread exists, so only the
    // waiter below receives them and can stop the server outside signal context.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    curl_global_init(CURL_GLOBAL_DEFAULT);
    StudyWebServer server(*opt);
    if (!server.start())
        return 1;

    std::atomic<bool> stopping{false};
    std::atomic<bool> finished{false};
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        if (finished)
            return;
        stopping = true;
        server.stop();
        // Workers parked on idle keep-alive connections only notice the stop
        // when their read timeout ends; every log line and upload is already
        // on disk, so do not make the caller wait for them.
        for (int i = 0; i < 100 && !finished; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!finished) {
            std::cerr << "talma-webserver: stopped\n";
            std::_Exit(0);
        }
    });

    std::cerr << "talma-webserver: serving " << opt->root << " at http://" << opt->bind << ":" << opt->port
              << opt->base << "\n";
    const bool ok = server.run();
    finished = true;

    if (!stopping) {
        // listen ended on its own; wake the waiter so it can be joined.
        pthread_kill(waiter.native_handle(), SIGTERM);
    }
    waiter.join();
    std::cerr << "talma-webserver: stopped\n";
    return ok || stopping ? 0 : 1;
}
