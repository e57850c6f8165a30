// A tiny HTTP/1.0 server on 127.0.0.1 for the update tests: serves files from a table, one
// connection at a time, and can misbehave on purpose (announce a wrong length, break off after some
// bytes, send slowly, answer with an error status).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace updtest {

// One canned answer for a path. Serve copies it out under the lock and sends it after the lock is
// released.
struct Reply {
    std::string body;
    int status = 200;
    // For example, a 5000-byte body with announced 100 sends "Content-Length: 100" but still sends
    // all 5000 bytes.
    long long announced = -1;  // Content-Length sent; -1: the body's size, -2: none
    // A value past the body size means the whole body is sent; a 5000-byte body with 2500 here
    // stops at 2500.
    size_t breakAfter = std::string::npos;  // close the connection after this many body bytes
    int chunkDelayMs = 0;      // pause between 1 KiB pieces
};

class LocalServer {
public:
    // Binds loopback port 0 so the system picks a free port, and reads that port back with
    // getsockname before the accept thread starts.
    LocalServer()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        listen(m_fd, 16);
        m_thread = std::thread([this] { Run(); });
    }
    // Run polls with a 50 ms timeout and checks m_stop between connections and between body
    // pieces, so the join returns soon after. The socket is closed only after the join, so the
    // thread never polls a closed descriptor.
    ~LocalServer()
    {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }

    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    int Port() const { return m_port; }

    // Replaces any earlier reply for the path. The lock is needed because Serve reads the table on
    // the server thread.
    void Set(const std::string& path, const Reply& reply)
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_files[path] = reply;
    }
    void Set(const std::string& path, const std::string& body) { Set(path, Reply{body}); }
    void Remove(const std::string& path)
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_files.erase(path);
    }
    // A path never requested reads as 0, because operator[] inserts it.
    int Requests(const std::string& path)
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_requests[path];
    }

    // The whole last request for `path` (request line, headers, body).
    std::string LastRequest(const std::string& path)
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_last[path];
    }

private:
    // Connections are handled one at a time on this thread, so a slow reply delays every later
    // client until it ends.
    void Run()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int c = accept(m_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            Serve(c);
            // Closing after each reply ends the body for replies sent without a Content-Length.
            close(c);
        }
    }

    void Serve(int c)
    {
        std::string request;
        char buf[2048];
        // Reads until the blank line that ends the headers, or until 64 KiB have arrived. Two
        // seconds of silence, or the client closing, drops the connection with no reply.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0)
                return;
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            request.append(buf, static_cast<size_t>(n));
        }
        // A request body (a form POST) is read whole, by its announced length.
        const size_t headEnd = request.find("\r\n\r\n") + 4;
        std::string lower = request.substr(0, headEnd);
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // Searched case-insensitively in the head only; 15 is the length of "content-length:".
        const size_t cl = lower.find("content-length:");
        if (cl != std::string::npos) {
            const size_t want = headEnd + std::strtoul(lower.c_str() + cl + 15, nullptr, 10);
            while (request.size() < want) {
                pollfd p{c, POLLIN, 0};
                if (poll(&p, 1, 2000) <= 0)
                    return;
                const ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
                request.append(buf, static_cast<size_t>(n));
            }
        }
        // For "GET /ok HTTP/1.0", sp1 is 3 and sp2 is 7, giving substr(5, 2) = "ok". The leading
        // slash is dropped and nothing is percent-decoded.
        const size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
        std::string path = request.substr(sp1 + 2, sp2 - sp1 - 2);
        Reply reply;
        bool found;
        {
            std::lock_guard<std::mutex> l(m_lock);
            // The count and the last request are recorded even for paths with no reply, which then
            // get a 404.
            ++m_requests[path];
            m_last[path] = request;
            auto it = m_files.find(path);
            found = it != m_files.end();
            if (found)
                reply = it->second;
        }
        if (!found)
            reply = Reply{"not found", 404};
        std::string head = "HTTP/1.0 " + std::to_string(reply.status) + (reply.status == 200 ? " OK" : " Error") + "\r\n";
        // An announced value of -2 sends no length at all. Any other negative value announces the
        // real body size.
        if (reply.announced != -2)
            head += "Content-Length: " +
                    std::to_string(reply.announced >= 0 ? reply.announced : static_cast<long long>(reply.body.size())) + "\r\n";
        head += "Connection: close\r\n\r\n";
        if (!SendAll(c, head.data(), head.size()))
            return;
        const size_t limit = std::min(reply.breakAfter, reply.body.size());
        // Sends at most 1 KiB per step, sleeping after each piece including the last.
        for (size_t at = 0; at < limit && !m_stop;) {
            const size_t n = std::min<size_t>(1024, limit - at);
            if (!SendAll(c, reply.body.data() + at, n))
                return;
            at += n;
            if (reply.chunkDelayMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(reply.chunkDelayMs));
        }
    }

    // send may write only part of the data, so this loops until all is sent. MSG_NOSIGNAL turns a
    // closed peer into an error return instead of a SIGPIPE that would end the test process.
    static bool SendAll(int c, const char* data, size_t size)
    {
        while (size > 0) {
            const ssize_t n = send(c, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    // Guards the three maps below, which the test thread and the server thread share.
    std::mutex m_lock;
    std::map<std::string, Reply> m_files;
    std::map<std::string, int> m_requests;
    std::map<std::string, std::string> m_last;
};

}  // namespace updtest
