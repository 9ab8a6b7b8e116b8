#include "qm/qm_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/os/ipc.h"
#include "platform/os/os.h"
#include "qm/admin.h"
#include "qm/paths.h"

namespace vx::qm::testing {

namespace {
std::string temporaryDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}
int counter = 0;
}  // namespace

ScratchRoot::ScratchRoot(const std::string& name, const std::string& parent) : name_(name) {
  path_ = (parent.empty() ? temporaryDirectory() : parent) + "/vxqm-test-" + std::to_string(os::processId()) + "-" +
          std::to_string(++counter);
  os::removeTree(path_);
  os::setEnv("VXQM_ROOT", path_.c_str());
  std::string error;
  if (!createQueueManager(name, true, error)) {
    std::fprintf(stderr, "cannot create queue manager %s: %s\n", name.c_str(), error.c_str());
    std::abort();
  }
}

ScratchRoot::~ScratchRoot() { os::removeTree(path_); }

void ScratchRoot::define(const std::string& queue, const std::string& type, const std::string& options) {
  Settings settings;
  std::stringstream in(options);
  std::string item;
  while (std::getline(in, item, ',')) {
    std::size_t eq = item.find('=');
    if (eq != std::string::npos) settings.emplace_back(item.substr(0, eq), item.substr(eq + 1));
  }
  AdminSession s;
  std::string error;
  if (!s.open(name_, error) || !s.defineQueue(queue, type, settings, error)) {
    std::fprintf(stderr, "cannot define %s: %s\n", queue.c_str(), error.c_str());
    std::abort();
  }
}

SmallDisk::SmallDisk(int megabytes) {
  std::string base = temporaryDirectory() + "/vxqm-disk-" + std::to_string(os::processId()) + "-" +
                     std::to_string(++counter);
  image_ = base + ".img";
  mountPoint_ = base + ".mnt";
  std::string output;
  // No blocks are reserved for root, so root fills it like anyone else.
  if (os::runProgram({"truncate", "-s", std::to_string(megabytes) + "M", image_}, output) != 0 ||
      (os::runProgram({"mkfs.ext4", "-q", "-F", "-m", "0", image_}, output) != 0 &&
       os::runProgram({"/sbin/mkfs.ext4", "-q", "-F", "-m", "0", image_}, output) != 0)) {
    reason_ = "cannot make an ext4 image: " + output;
    return;
  }
  if (os::makeDirectories(mountPoint_) != 0 ||
      os::runProgram({"mount", "-o", "loop", image_, mountPoint_}, output) != 0) {
    reason_ = "cannot mount a loop file system (root and loop devices needed): " + output;
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  std::string output;
  if (mounted_) os::runProgram({"umount", "-l", mountPoint_}, output);
  os::removeTree(mountPoint_);
  os::removeFile(image_);
}

void SmallDisk::fill() {
  os::AppendFile filler;
  if (filler.open(mountPoint_ + "/filler") != 0) return;
  // Large writes first, then small ones for the last free blocks.
  for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{64} << 10, std::size_t{1} << 10, std::size_t{64}}) {
    std::string block(chunk, 'f');
    while (filler.write(block)) {
    }
  }
}

void SmallDisk::release() { os::removeFile(mountPoint_ + "/filler"); }

bool SmallDisk::remount(bool readOnly) {
  std::string output;
  return os::runProgram({"mount", "-o", readOnly ? "remount,ro" : "remount,rw", mountPoint_}, output) == 0;
}

std::string nameField(const std::string& name) {
  std::string field = name.substr(0, 48);
  field.resize(48, ' ');
  return field;
}

VXHCONN connect(const std::string& qm, Codes& codes) {
  VXHCONN hconn = VXHC_UNUSABLE_HCONN;
  std::string field = nameField(qm);
  VXCONN(field.data(), &hconn, &codes.cc, &codes.rc);
  return hconn;
}

VXHOBJ open(VXHCONN hconn, const std::string& queue, VXLONG options, Codes& codes, VXOD* odOut) {
  VXOD od = VXOD_DEFAULT;
  setField(od.Name, sizeof od.Name, queue);
  VXHOBJ hobj = VXHO_NONE;
  VXOPEN(hconn, &od, options, &hobj, &codes.cc, &codes.rc);
  if (odOut != nullptr) *odOut = od;
  return hobj;
}

Codes put(VXHCONN hconn, VXHOBJ hobj, const std::string& text, VXLONG pmoOptions, VXMD* md) {
  VXMD local = VXMD_DEFAULT;
  VXMD* m = md ? md : &local;
  VXPMO pmo = VXPMO_DEFAULT;
  pmo.Options = pmoOptions;
  Codes c;
  VXPUT(hconn, hobj, m, &pmo, static_cast<VXLONG>(text.size()), text.data(), &c.cc, &c.rc);
  return c;
}

Codes get(VXHCONN hconn, VXHOBJ hobj, std::string& text, VXLONG gmoOptions, VXMD* md, VXLONG waitMs,
          VXLONG bufferLength, VXLONG* dataLength) {
  VXMD local = VXMD_DEFAULT;
  VXMD* m = md ? md : &local;
  VXGMO gmo = VXGMO_DEFAULT;
  gmo.Options = gmoOptions;
  gmo.WaitInterval = waitMs;
  std::vector<char> buffer(static_cast<std::size_t>(bufferLength > 0 ? bufferLength : 1));
  VXLONG length = -1;
  Codes c;
  VXGET(hconn, hobj, m, &gmo, bufferLength, buffer.data(), &length, &c.cc, &c.rc);
  text.clear();
  if (c.cc != VXCC_FAILED && length >= 0) {
    text.assign(buffer.data(), static_cast<std::size_t>(std::min(length, bufferLength)));
  }
  if (dataLength != nullptr) *dataLength = length;
  return c;
}

VXLONG inquireInt(VXHCONN hconn, VXHOBJ hobj, VXLONG selector, Codes& codes) {
  VXLONG value = VXIAV_UNDEFINED;
  VXINQ(hconn, hobj, 1, &selector, 1, &value, 0, nullptr, &codes.cc, &codes.rc);
  return value;
}

std::string inquireText(VXHCONN hconn, VXHOBJ hobj, VXLONG selector, VXLONG length, Codes& codes) {
  std::vector<char> chars(static_cast<std::size_t>(length));
  VXINQ(hconn, hobj, 1, &selector, 0, nullptr, length, chars.data(), &codes.cc, &codes.rc);
  return fieldText(chars.data(), chars.size());
}

}  // namespace vx::qm::testing
