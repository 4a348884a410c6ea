// A scripted HTTP/1.1 server on 127.0.0.1 for tests of the host's HTTP code. It runs on its own
// thread, listens on a free port, reads each request whole (head and Content-Length body),
// records it, and answers with the script of the request's path: a raw head, then body chunks
// with delays between them, then a close (or a held connection). An empty head never answers.
#pragma once

#include <algorithm>
#include <asio.hpp>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorel::testing {

struct Step {
  std::chrono::milliseconds delay{0};  // before these bytes are written
  std::string bytes;
};

struct Script {
  std::string head;  // status line, header lines and the blank line; empty: never answers
  std::vector<Step> body;
  bool hold_open = false;  // after the last step, keep the connection until close_connections()
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// "HTTP/1.1 <status> X" with the given headers and "Connection: close".
inline std::string response_head(int status,
                                 const Headers& headers = {{"Content-Type", "text/event-stream"}}) {
  std::string h = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  for (const auto& [k, v] : headers) h += k + ": " + v + "\r\n";
  return h + "Connection: close\r\n\r\n";
}

// A 200 event stream whose body is the given chunks, each after its delay.
inline Script sse_script(std::vector<Step> body, bool hold_open = false) {
  return Script{response_head(200), std::move(body), hold_open};
}

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::string> header_lines;  // as received, without the line end
  std::string body;

  // Names of the headers in the order received.
  std::vector<std::string> header_names() const {
    std::vector<std::string> names;
    for (const auto& l : header_lines) names.push_back(l.substr(0, l.find(':')));
    return names;
  }
  // The raw line of the first header with this name (case-insensitive), if any.
  std::optional<std::string> header_line(const std::string& name) const {
    for (const auto& l : header_lines) {
      const auto n = l.substr(0, l.find(':'));
      if (n.size() == name.size() &&
          std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          })) {
        return l;
      }
    }
    return std::nullopt;
  }
};

class HttpTestServer {
 public:
  HttpTestServer() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }

  ~HttpTestServer() {
    std::promise<void> done;
    asio::post(io_, [this, &done] {
      asio::error_code ec;
      acceptor_.close(ec);
      for (auto& s : sessions_) s->close();
      done.set_value();
    });
    done.get_future().wait();
    work_.reset();
    io_.stop();
    thread_.join();
  }

  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  uint16_t port() const { return port_; }
  std::string url(const std::string& path = "/stream") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // The script for requests to `path`; set_default for every other path.
  void route(const std::string& path, Script script) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(script);
  }
  void set_default(Script script) {
    std::lock_guard lock(mutex_);
    default_ = std::move(script);
  }

  std::vector<ReceivedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  bool wait_for_requests(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
  }

  // Closes the server side of every open connection (held ones included) and waits for it.
  void close_connections() {
    std::promise<void> done;
    asio::post(io_, [this, &done] {
      for (auto& s : sessions_) s->close();
      done.set_value();
    });
    done.get_future().wait();
  }

  // A port on 127.0.0.1 that was free a moment ago and has no listener now.
  static uint16_t closed_port() {
    asio::io_context io;
    asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
    const uint16_t p = a.local_endpoint().port();
    a.close();
    return p;
  }

 private:
  class Session : public std::enable_shared_from_this<Session> {
   public:
    Session(HttpTestServer& server, asio::ip::tcp::socket socket)
        : server_(server), socket_(std::move(socket)), timer_(socket_.get_executor()) {}

    void start() {
      auto self = shared_from_this();
      asio::async_read_until(socket_, in_, "\r\n\r\n", [self](asio::error_code ec, size_t n) {
        if (!ec) self->on_head(n);
      });
    }

    void close() {
      asio::error_code ec;
      timer_.cancel();
      socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
      socket_.close(ec);
    }

   private:
    void on_head(size_t n) {
      std::string head(asio::buffers_begin(in_.data()), asio::buffers_begin(in_.data()) + n);
      in_.consume(n);
      size_t pos = head.find("\r\n");
      const std::string request_line = head.substr(0, pos);
      const auto sp1 = request_line.find(' ');
      const auto sp2 = request_line.find(' ', sp1 + 1);
      req_.method = request_line.substr(0, sp1);
      req_.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
      size_t length = 0;
      for (pos += 2; pos < head.size();) {
        const size_t end = head.find("\r\n", pos);
        if (end == pos || end == std::string::npos) break;
        req_.header_lines.push_back(head.substr(pos, end - pos));
        pos = end + 2;
      }
      if (auto cl = req_.header_line("Content-Length")) {
        length = std::stoul(cl->substr(cl->find(':') + 1));
      }
      const size_t have = std::min(length, in_.size());
      req_.body.assign(asio::buffers_begin(in_.data()), asio::buffers_begin(in_.data()) + have);
      in_.consume(have);
      if (have == length) return respond();
      auto self = shared_from_this();
      body_.resize(length - have);
      asio::async_read(socket_, asio::buffer(body_), [self](asio::error_code ec, size_t) {
        if (ec) return;
        self->req_.body += self->body_;
        self->respond();
      });
    }

    void respond() {
      script_ = server_.script_for(req_.target);
      server_.record(req_);
      if (script_.head.empty()) return;  // never answers; the socket stays open
      write(script_.head, [self = shared_from_this()] { self->next_step(); });
    }

    void next_step() {
      if (step_ == script_.body.size()) {
        if (!script_.hold_open) close();
        return;
      }
      const Step& s = script_.body[step_++];
      auto self = shared_from_this();
      auto send = [self, &s] { self->write(s.bytes, [self] { self->next_step(); }); };
      if (s.delay.count() == 0) return send();
      timer_.expires_after(s.delay);
      timer_.async_wait([send](asio::error_code ec) {
        if (!ec) send();
      });
    }

    template <class Then>
    void write(const std::string& bytes, Then then) {
      asio::async_write(socket_, asio::buffer(bytes), [then](asio::error_code ec, size_t) {
        if (!ec) then();
      });
    }

    HttpTestServer& server_;
    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;
    asio::streambuf in_;
    std::string body_;
    ReceivedRequest req_;
    Script script_;
    size_t step_ = 0;
  };

  void accept() {
    acceptor_.async_accept([this](asio::error_code ec, asio::ip::tcp::socket socket) {
      if (ec) return;
      auto s = std::make_shared<Session>(*this, std::move(socket));
      sessions_.push_back(s);
      s->start();
      accept();
    });
  }

  Script script_for(const std::string& target) {
    std::lock_guard lock(mutex_);
    auto it = routes_.find(target);
    return it != routes_.end() ? it->second : default_;
  }

  void record(const ReceivedRequest& r) {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(r);
    }
    cv_.notify_all();
  }

  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{
      asio::make_work_guard(io_)};
  asio::ip::tcp::acceptor acceptor_;
  uint16_t port_ = 0;
  std::thread thread_;
  std::vector<std::shared_ptr<Session>> sessions_;  // touched on the server thread only

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::map<std::string, Script> routes_;
  Script default_ = sse_script({});
  std::vector<ReceivedRequest> requests_;
};

}  // namespace quorel::testing
