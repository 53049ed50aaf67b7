// murmurly-syncserver: a reference account and sync service for Murmurly, for people who keep
// their settings on their own machine. One configured user, plain HTTP on the given address (put
// a TLS reverse proxy in front of it for anything but 127.0.0.1), SQLite storage.
//
//   murmurly-syncserver --db FILE --email ADDRESS [--password-file FILE] [--listen HOST:PORT]
//                       [--max-body BYTES]
//
// The password comes from --password-file or the SYNCSERVER_PASSWORD environment variable. Port
// 0 picks a free port; the first line on standard output says where it listens.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "SyncService.h"

namespace {

using syncserver::Request;
using syncserver::Response;

constexpr std::size_t kMaxHead = 16 * 1024;
constexpr std::size_t kDefaultMaxBody = 8 * 1024 * 1024;
constexpr int kMaxConnections = 32;
constexpr int kReadTimeoutSeconds = 15;
// After refusing a body, read at most this much of it so the client sees the answer.
constexpr std::size_t kMaxDrain = 64 * 1024 * 1024;

std::atomic<int> gConnections{0};
std::mutex gLogMutex;

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 303: return "See Other";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        case 411: return "Length Required";
        case 413: return "Content Too Large";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

bool sendAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void answer(int fd, const Response& r) {
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
    head += "Content-Type: " + r.contentType + "\r\n";
    head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\nConnection: close\r\n";
    for (const auto& [name, value] : r.headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    sendAll(fd, head + r.body);
}

Response refusal(int status, const std::string& message) {
    Response r;
    r.status = status;
    r.body = "{\"error\":\"" + message + "\"}";
    return r;
}

void logLine(const std::string& method, const std::string& path, int status, std::size_t bytesIn, std::size_t bytesOut) {
    std::lock_guard lock(gLogMutex);
    // Paths only: queries and bodies may carry sign-in states and never tokens, but stay out anyway.
    std::cout << "request " << method << " " << path << " " << status << " in=" << bytesIn << " out=" << bytesOut
              << std::endl;
}

void drain(int fd, std::size_t limit) {
    ::shutdown(fd, SHUT_WR);
    char buffer[65536];
    std::size_t total = 0;
    while (total < limit) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
}

void serve(int fd, syncserver::SyncService& service, std::size_t maxBody) {
    timeval timeout{kReadTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string data;
    char buffer[65536];
    std::size_t headEnd = std::string::npos;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > kMaxHead) {
            answer(fd, refusal(431, "The request head is too large"));
            logLine("?", "?", 431, data.size(), 0);
            return;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    if (headEnd > kMaxHead) {
        answer(fd, refusal(431, "The request head is too large"));
        return;
    }

    Request request;
    std::istringstream head(data.substr(0, headEnd));
    std::string line;
    std::getline(head, line);
    {
        std::istringstream first(line);
        std::string target;
        first >> request.method >> target;
        const std::size_t q = target.find('?');
        request.path = target.substr(0, q);
        if (q != std::string::npos) request.query = target.substr(q + 1);
    }
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        request.headers[name] = value;
    }
    if (request.method.empty() || request.path.empty() || request.path[0] != '/') {
        answer(fd, refusal(400, "Not an HTTP request"));
        logLine("?", "?", 400, data.size(), 0);
        return;
    }
    if (request.headers.count("transfer-encoding")) {
        answer(fd, refusal(411, "Send a Content-Length"));
        logLine(request.method, request.path, 411, data.size(), 0);
        return;
    }
    std::size_t length = 0;
    if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long parsed = std::strtoull(it->second.c_str(), &end, 10);
        if (errno != 0 || end == it->second.c_str() || *end != '\0') {
            answer(fd, refusal(400, "Bad Content-Length"));
            return;
        }
        if (parsed > maxBody) {
            answer(fd, refusal(413, "The request is too large"));
            logLine(request.method, request.path, 413, static_cast<std::size_t>(std::min<unsigned long long>(parsed, kMaxDrain)), 0);
            drain(fd, kMaxDrain);
            return;
        }
        length = static_cast<std::size_t>(parsed);
    }
    std::string body = data.substr(headEnd + 4);
    while (body.size() < length) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        body.append(buffer, static_cast<std::size_t>(n));
    }
    body.resize(length);
    request.body = std::move(body);

    const Response response = service.handle(request);
    answer(fd, response);
    logLine(request.method, request.path, response.status, headEnd + 4 + length, response.body.size());
}

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return true;
}

int usage() {
    std::cerr << "usage: murmurly-syncserver --db FILE --email ADDRESS [--password-file FILE] [--listen HOST:PORT]\n"
                 "                           [--max-body BYTES]\n"
                 "The password comes from --password-file or SYNCSERVER_PASSWORD.\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    syncserver::Settings settings;
    std::string listen = "127.0.0.1:8787";
    std::size_t maxBody = kDefaultMaxBody;
    std::string passwordFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* value = nullptr;
        if (arg == "--help" || arg == "-h") return usage();
        if (!(value = next())) return usage();
        if (arg == "--db") settings.database = value;
        else if (arg == "--email") settings.email = value;
        else if (arg == "--password-file") passwordFile = value;
        else if (arg == "--listen") listen = value;
        else if (arg == "--max-body") maxBody = std::strtoull(value, nullptr, 10);
        else return usage();
    }
    if (!passwordFile.empty()) {
        if (!readFile(passwordFile, settings.password)) {
            std::cerr << "murmurly-syncserver: cannot read " << passwordFile << "\n";
            return 1;
        }
    } else if (const char* env = std::getenv("SYNCSERVER_PASSWORD")) {
        settings.password = env;
    }
    if (settings.database.empty() || settings.email.empty() || settings.password.empty() || maxBody == 0) return usage();

    const std::size_t colon = listen.rfind(':');
    if (colon == std::string::npos) return usage();
    const std::string host = listen.substr(0, colon);
    const int port = std::atoi(listen.c_str() + colon + 1);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        std::cerr << "murmurly-syncserver: not an IPv4 address: " << host << "\n";
        return 2;
    }

    syncserver::SyncService service(settings);
    if (!service.openError().empty()) {
        std::cerr << "murmurly-syncserver: " << settings.database << ": " << service.openError() << "\n";
        return 1;
    }

    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server, 64) != 0) {
        std::cerr << "murmurly-syncserver: cannot listen on " << listen << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    socklen_t size = sizeof address;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &size);
    std::cout << "listening on http://" << host << ":" << ntohs(address.sin_port) << "/" << std::endl;
    ::signal(SIGPIPE, SIG_IGN);

    while (true) {
        const int fd = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                if (errno == EMFILE || errno == ENFILE) ::usleep(100000);
                continue;
            }
            std::cerr << "murmurly-syncserver: accept: " << std::strerror(errno) << "\n";
            return 1;
        }
        if (gConnections.load() >= kMaxConnections) {
            answer(fd, refusal(503, "Too many connections"));
            ::close(fd);
            continue;
        }
        ++gConnections;
        std::thread([fd, &service, maxBody] {
            serve(fd, service, maxBody);
            ::close(fd);
            --gConnections;
        }).detach();
    }
}
