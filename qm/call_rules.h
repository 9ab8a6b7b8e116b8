// What the core's calls share: the options each call knows, and small
// helpers on records. Internal to the core (connection.cpp, put.cpp,
// get.cpp, unit_of_work.cpp, inquire_set.cpp) and the stores behind it,
// which read the same wall clock (wallMillis) for expiry.
// Thread-safety: constants and pure functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>

#include "binding/vxapi.h"

namespace vx::qm {

// Every open option the core recognises; a bit outside this mask is unknown. The input and context
// groups below are subsets, so an option added to one of them belongs here too.
inline constexpr VXLONG kOpenOptionsKnown =
    VXOO_INPUT_AS_Q_DEF | VXOO_INPUT_SHARED | VXOO_INPUT_EXCLUSIVE | VXOO_BROWSE | VXOO_OUTPUT |
    VXOO_INQUIRE | VXOO_SET | VXOO_SAVE_ALL_CONTEXT | VXOO_PASS_IDENTITY_CONTEXT |
    VXOO_PASS_ALL_CONTEXT | VXOO_SET_IDENTITY_CONTEXT | VXOO_SET_ALL_CONTEXT |
    VXOO_ALTERNATE_USER_AUTHORITY | VXOO_FAIL_IF_QUIESCING | VXOO_BIND_ON_OPEN |
    VXOO_BIND_NOT_FIXED | VXOO_RESOLVE_NAMES | VXOO_RESOLVE_LOCAL_Q;
inline constexpr VXLONG kInputOptions = VXOO_INPUT_AS_Q_DEF | VXOO_INPUT_SHARED | VXOO_INPUT_EXCLUSIVE;
// Covers passing and setting context only. VXOO_SAVE_ALL_CONTEXT is a known open option but not
// part of this group.
inline constexpr VXLONG kContextOpenOptions = VXOO_PASS_IDENTITY_CONTEXT | VXOO_PASS_ALL_CONTEXT |
                                              VXOO_SET_IDENTITY_CONTEXT | VXOO_SET_ALL_CONTEXT;

inline constexpr VXLONG kGetOptionsKnown =
    VXGMO_WAIT | VXGMO_SYNCPOINT | VXGMO_NO_SYNCPOINT | VXGMO_SET_SIGNAL | VXGMO_BROWSE_FIRST |
    VXGMO_BROWSE_NEXT | VXGMO_ACCEPT_TRUNCATED_MSG | VXGMO_MARK_SKIP_BACKOUT |
    VXGMO_MSG_UNDER_CURSOR | VXGMO_LOCK | VXGMO_UNLOCK | VXGMO_BROWSE_MSG_UNDER_CURSOR |
    VXGMO_SYNCPOINT_IF_PERSISTENT | VXGMO_FAIL_IF_QUIESCING | VXGMO_CONVERT |
    VXGMO_LOGICAL_ORDER | VXGMO_COMPLETE_MSG | VXGMO_ALL_MSGS_AVAILABLE |
    VXGMO_ALL_SEGMENTS_AVAILABLE;
// VXGMO_MSG_UNDER_CURSOR is left out, although it also refers to the cursor.
inline constexpr VXLONG kBrowseOptions = VXGMO_BROWSE_FIRST | VXGMO_BROWSE_NEXT | VXGMO_BROWSE_MSG_UNDER_CURSOR;
// These are VXMO_ match flags, a family separate from the VXGMO_ options, so they must not be
// tested against kGetOptionsKnown.
inline constexpr VXLONG kMatchKnown = VXMO_MATCH_MSG_ID | VXMO_MATCH_CORREL_ID | VXMO_MATCH_GROUP_ID |
                                      VXMO_MATCH_MSG_SEQ_NUMBER | VXMO_MATCH_OFFSET;

inline constexpr VXLONG kPutOptionsKnown =
    VXPMO_SYNCPOINT | VXPMO_NO_SYNCPOINT | VXPMO_DEFAULT_CONTEXT | VXPMO_NEW_MSG_ID |
    VXPMO_NEW_CORREL_ID | VXPMO_PASS_IDENTITY_CONTEXT | VXPMO_PASS_ALL_CONTEXT |
    VXPMO_SET_IDENTITY_CONTEXT | VXPMO_SET_ALL_CONTEXT | VXPMO_ALTERNATE_USER_AUTHORITY |
    VXPMO_FAIL_IF_QUIESCING | VXPMO_NO_CONTEXT | VXPMO_LOGICAL_ORDER | VXPMO_RESOLVE_LOCAL_Q;
// Includes the default and no-context choices as well as pass and set, unlike the group for open.
inline constexpr VXLONG kPutContextOptions = VXPMO_DEFAULT_CONTEXT | VXPMO_PASS_IDENTITY_CONTEXT |
                                             VXPMO_PASS_ALL_CONTEXT | VXPMO_SET_IDENTITY_CONTEXT |
                                             VXPMO_SET_ALL_CONTEXT | VXPMO_NO_CONTEXT;

// The priority rows in attributes.cpp write the same upper bound as a literal 9, so a change here
// must be made there as well.
inline constexpr int kMaxPriority = 9;
inline constexpr VXLONG kMaxSelectors = 256;

// Reads the system clock, which can jump when the machine's time is set, so it suits comparing
// expiry times but not measuring elapsed time. Fractions of a millisecond are cut off.
inline std::int64_t wallMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Compares exactly four bytes and needs no terminator in `id`. Both arguments must have four
// readable bytes.
inline bool structIs(const VXCHAR* id, const char* expected) { return std::memcmp(id, expected, 4) == 0; }
// The cast makes a set sign bit count like the others. For example, 5 is binary 101 and gives 2.
inline int bitCount(VXLONG v) { return __builtin_popcount(static_cast<unsigned>(v)); }

}  // namespace vx::qm
