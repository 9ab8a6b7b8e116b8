// The stored form of a message descriptor: the 364 bytes of a VXMD as
// their difference from the descriptor most messages resemble, with the
// runs of zero bytes squeezed out, since most fields of most messages hold
// the usual value and every byte stored is a byte written and synced.
//
// Format: the two bytes 0 0, then a sequence of groups, each one byte Z
// (zero bytes to emit), one byte L (literal bytes that follow) and the L
// literal bytes; the bytes so made are exclusive-ored with the usual
// descriptor. Rows of earlier versions hold the groups of the descriptor
// itself, without the mark (which no such row begins with), and still read.
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <string>

#include "binding/vxapi.h"

namespace vx::qm {

std::string packDescriptor(const VXMD& md);
// As above, into `out` (its former content replaced), whose allocation a
// caller that packs many descriptors reuses.
void packDescriptor(const VXMD& md, std::string& out);

// Rebuilds the descriptor from `length` bytes at `data`. Returns false when
// the bytes do not decode to exactly one descriptor (a damaged row).
bool unpackDescriptor(const void* data, std::size_t length, VXMD& md);

}  // namespace vx::qm
