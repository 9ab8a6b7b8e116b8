// The peer of the dispatch benchmark: a virtual function with the shape of
// the test server's Add, behind a factory in another unit.
#pragma once

#include "platform/runtime/hresult.h"

namespace vx::benchpeer {

struct Adder {
  virtual ~Adder() = default;
  virtual HRESULT add(LONG a, LONG b, LONG* result) = 0;
};

Adder* makeAdder();

}  // namespace vx::benchpeer
