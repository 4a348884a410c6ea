// Tests that send keys to the X server take this lock, so parallel test processes on one
// display do not see each other's keys.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testsupport {

class DisplayInputLock {
 public:
  DisplayInputLock() {
    std::string name = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    for (char& c : name) {
      if (c == '/' || c == ':') c = '_';
    }
    fd_ = open(("/tmp/quorel-x11-input" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
               0600);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~DisplayInputLock() {
    if (fd_ >= 0) close(fd_);
  }
  DisplayInputLock(const DisplayInputLock&) = delete;
  DisplayInputLock& operator=(const DisplayInputLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace testsupport
