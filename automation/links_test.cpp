// The uncounted links between automation objects (a queue or list to its
// queue manager object, a list to its items, an item to its list and
// neighbours), driven through the runtime as a client would, in the test's
// own process, so that the sanitizer build watches every object released
// while others still name it: each link must read as none and each call on
// the survivor give a reason code, never reach freed memory.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "automation/client_test_util.h"
#include "platform/os/os.h"
#include "platform/runtime/activation.h"
#include "platform/runtime/interfaces.h"
#include "platform/runtime/variant.h"

namespace {

using vx::runtime::VariantHolder;
using namespace vx::automation::client_test;

constexpr LONG kOutput = 16;
constexpr LONG kInquire = 32;
constexpr const char* kManager = "LINKS.QM";

VARIANT object(IDispatch* value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = value;
  return v;
}

// One call with its arguments in natural order (they stay the caller's);
// the result goes to `result` (VT_EMPTY for none).
void invoke(IDispatch* target, const char16_t* name, WORD flags, std::vector<VARIANT> args, VariantHolder& result) {
  EXPECT_EQ(vx::automation::client_test::invoke(target, name, flags, std::move(args), result.get()), S_OK);
}

void call(IDispatch* target, const char16_t* name, std::vector<VARIANT> args = {}) {
  VariantHolder discard;
  invoke(target, name, DISPATCH_METHOD, std::move(args), discard);
}

// The object a method or property returns, with its reference, or nullptr.
IDispatch* objectResult(IDispatch* target, const char16_t* name, WORD flags, std::vector<VARIANT> args = {}) {
  VariantHolder result;
  invoke(target, name, flags, std::move(args), result);
  if (result->vt != VT_DISPATCH) return nullptr;
  IDispatch* held = result->pdispVal;
  result->vt = VT_EMPTY;
  return held;
}

LONG getLong(IDispatch* target, const char16_t* name) {
  VariantHolder result;
  invoke(target, name, DISPATCH_PROPERTYGET, {}, result);
  return result->vt == VT_BOOL ? result->boolVal : result->lVal;
}

std::u16string getText(IDispatch* target, const char16_t* name) {
  VariantHolder result;
  invoke(target, name, DISPATCH_PROPERTYGET, {}, result);
  return result->vt == VT_BSTR && result->bstrVal != nullptr ? std::u16string(result->bstrVal) : std::u16string();
}

std::pair<LONG, LONG> codes(IDispatch* target) {
  return {getLong(target, u"CompletionCode"), getLong(target, u"ReasonCode")};
}

std::pair<LONG, LONG> failed(LONG reason) { return {2, reason}; }

class Links : public ClientTest {
 protected:
  static void SetUpTestSuite() {
    root_ = freshDirectory("vx_links_test_");
    vx::os::setEnv("VX_REGISTRY_DIR", (root_ / "registry").c_str());
    vx::os::setEnv("VXQM_ROOT", (root_ / "qm").c_str());
    // By its path: under the sanitizers the load is made from their runtime,
    // whose run path does not lead to the queue manager.
    vx::os::setEnv("GVX_VX_LIB", VX_QM_LIBRARY);
    // The queue manager keeps its handle table for the life of the process;
    // the module releases the library when it is destroyed at exit, which
    // would leave that table to the leak checker as lost. Held here, the
    // library stays mapped to the end.
    static auto* pinned = new vx::os::DynamicLibrary;
    ASSERT_TRUE(pinned->open(VX_QM_LIBRARY).ok());
    const std::string vxqm = VX_VXQM_PATH;
    ASSERT_EQ(registerModule(), 0);
    ASSERT_EQ(runQuiet(vxqm + " create " + kManager + " --default"), 0);
    for (const char* queue : {"LINKS.A", "LINKS.B", "LINKS.C"}) {
      ASSERT_EQ(runQuiet(vxqm + " define queue " + queue + " -m " + kManager), 0);
    }
    ready_ = true;
  }
  IDispatch* manager() {
    VARIANT name = text(u"LINKS.QM");
    IDispatch* made = objectResult(session_, u"AccessQueueManager", DISPATCH_METHOD, {name});
    VariantClear(&name);
    return made;
  }

  static IDispatch* queueOf(IDispatch* qm, const char16_t* queue, LONG options) {
    VARIANT name = text(queue);
    IDispatch* made = objectResult(qm, u"AccessQueue", DISPATCH_METHOD, {name, i4(options)});
    VariantClear(&name);
    return made;
  }

  static IDispatch* itemOf(IDispatch* list, const char16_t* queue) {
    VARIANT name = text(queue);
    IDispatch* made = objectResult(list, u"AddDistributionListItem", DISPATCH_METHOD, {name});
    VariantClear(&name);
    return made;
  }

  static IDispatch* link(IDispatch* from, const char16_t* property) {
    return objectResult(from, property, DISPATCH_PROPERTYGET);
  }

  // Whether a link property names an object (released again at once).
  static bool linked(IDispatch* from, const char16_t* property) {
    IDispatch* target = link(from, property);
    if (target != nullptr) target->Release();
    return target != nullptr;
  }

};

TEST_F(Links, AQueueOutlivesItsQueueManagerObject) {
  IDispatch* qm = manager();
  ASSERT_NE(qm, nullptr);
  IDispatch* queue = queueOf(qm, u"LINKS.A", kOutput | kInquire);
  ASSERT_NE(queue, nullptr);
  EXPECT_TRUE(linked(queue, u"ConnectionReference"));
  qm->Release();

  EXPECT_FALSE(linked(queue, u"ConnectionReference"));
  EXPECT_EQ(getLong(queue, u"IsOpen"), VARIANT_FALSE);
  call(queue, u"Open");
  EXPECT_EQ(codes(queue), failed(6109));
  EXPECT_EQ(getLong(queue, u"CurrentDepth"), -2);
  EXPECT_EQ(codes(queue), failed(6125));
  IDispatch* message = create(u"VXAUTO200.VXMessage");
  ASSERT_NE(message, nullptr);
  call(queue, u"Put", {object(message)});
  EXPECT_EQ(codes(queue), failed(6125));
  message->Release();
  queue->Release();
}

TEST_F(Links, ListsItemsAndTheirQueueManagerGoInAnyOrder) {
  // Each order releases the queue manager object, the list and the three
  // items (A, B, C in the order they were added) at the steps named.
  enum Object { qmObject, listObject, itemA, itemB, itemC };
  const std::vector<std::vector<Object>> orders = {
      {qmObject, listObject, itemA, itemB, itemC}, {listObject, itemB, qmObject, itemC, itemA},
      {itemB, itemC, listObject, itemA, qmObject}, {itemA, qmObject, itemC, listObject, itemB},
      {itemC, itemA, itemB, listObject, qmObject},
  };
  for (const auto& order : orders) {
    SCOPED_TRACE(testing::Message() << "first released: " << order[0] << ", then " << order[1]);
    IDispatch* objects[5] = {manager()};
    ASSERT_NE(objects[qmObject], nullptr);
    objects[listObject] = objectResult(objects[qmObject], u"AddDistributionList", DISPATCH_METHOD);
    ASSERT_NE(objects[listObject], nullptr);
    objects[itemA] = itemOf(objects[listObject], u"LINKS.A");
    objects[itemB] = itemOf(objects[listObject], u"LINKS.B");
    objects[itemC] = itemOf(objects[listObject], u"LINKS.C");
    for (IDispatch* item : {objects[itemA], objects[itemB], objects[itemC]}) ASSERT_NE(item, nullptr);

    for (Object gone : order) {
      objects[gone]->Release();
      objects[gone] = nullptr;
      // Whatever is left follows every link it has and calls what it can.
      if (IDispatch* list = objects[listObject]) {
        linked(list, u"ConnectionReference");
        IDispatch* item = link(list, u"FirstDistributionListItem");
        int count = 0;
        while (item != nullptr) {
          ++count;
          IDispatch* next = link(item, u"NextDistributionListItem");
          item->Release();
          item = next;
        }
        EXPECT_EQ(count, (objects[itemA] != nullptr) + (objects[itemB] != nullptr) + (objects[itemC] != nullptr));
        call(list, u"Open");
      }
      for (Object kind : {itemA, itemB, itemC}) {
        IDispatch* item = objects[kind];
        if (item == nullptr) continue;
        EXPECT_EQ(linked(item, u"DistributionList"), objects[listObject] != nullptr);
        linked(item, u"NextDistributionListItem");
        linked(item, u"PreviousDistributionListItem");
        EXPECT_EQ(getText(item, u"QueueName").substr(0, 6), u"LINKS.");
      }
    }
  }
}

TEST_F(Links, AReferenceReadRacesTheQueueManagersRelease) {
  // A reader on another thread follows the queue's link while this thread
  // releases the queue manager object: it gets the live object or none.
  for (int round = 0; round < 50; ++round) {
    IDispatch* qm = manager();
    ASSERT_NE(qm, nullptr);
    IDispatch* queue = queueOf(qm, u"LINKS.A", kInquire);
    ASSERT_NE(queue, nullptr);
    std::atomic<bool> started{false};
    std::thread reader([&] {
      started = true;
      for (;;) {
        IDispatch* found = link(queue, u"ConnectionReference");
        if (found == nullptr) break;
        getLong(found, u"IsConnected");
        found->Release();
      }
    });
    while (!started) std::this_thread::yield();
    qm->Release();
    reader.join();
    queue->Release();
  }
}

TEST_F(Links, AQueueAndItsQueueManagerObjectGoAtOnce) {
  // The queue's release unbinds (and closes) it while the queue manager
  // object's release, on another thread, unbinds every object still bound
  // to it: one of them finds the queue bound, never both, and nothing
  // reaches the queue manager once it is gone.
  for (int round = 0; round < 50; ++round) {
    IDispatch* qm = manager();
    ASSERT_NE(qm, nullptr);
    IDispatch* queue = queueOf(qm, u"LINKS.A", kOutput | kInquire);
    ASSERT_NE(queue, nullptr);
    std::atomic<bool> go{false};
    std::thread other([&] {
      while (!go) std::this_thread::yield();
      queue->Release();
    });
    go = true;
    qm->Release();
    other.join();
  }
}

}  // namespace
