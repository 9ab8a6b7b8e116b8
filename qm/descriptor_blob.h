// The stored form of a message descriptor: the 364 bytes of a VXMD with
// their runs of zero bytes squeezed out, since most fields of most messages
// are empty and every byte stored is a byte written and synced.
//
// Format: a sequence of groups, each one byte Z (zero bytes to emit), one
// byte L (literal bytes that follow) and the L literal bytes.
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <string>

#include "binding/vxapi.h"

namespace vx::qm {

std::string packDescriptor(const VXMD& md);

// Rebuilds the descriptor from `length` bytes at `data`. Returns false when
// the bytes do not decode to exactly one descriptor (a damaged row).
bool unpackDescriptor(const void* data, std::size_t length, VXMD& md);

}  // namespace vx::qm
