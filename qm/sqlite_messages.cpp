// The SQLite store's messages: insert, find in get order, take, hide in a
// unit, set aside, move.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string>

#include "qm/sqlite_session.h"

namespace vx::qm {

namespace {

// Stores, finds and changes rows of the messages table for one session, through statements cached
// in db_. A put goes through insertMessages, which packs the descriptor and binds it beside the
// data; findMessage yields a seq that removeMessage, markGot, markDamaged and moveMessage then
// take. A queue's depth is not counted from its rows but kept in msg_seq of the row whose seq is
// -qid. Inserting a batch, hiding, setting aside and moving leave that number alone, so adjusting
// it there is up to the caller.
std::int64_t wallMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A statement of n rows opens the table's and each index's cursors once,
// where n statements of one row open and close them n times: for a short
// message that is the better part of its insert. So a batch is written with
// the statements of 64, 32, ... 1 rows its size takes. The state and the
// unit (?1, ?2) are the batch's; each row has kRowParameters of its own.
constexpr int kRowParameters = 10;
constexpr std::size_t kInsertShapes = 7;  // 64, 32, 16, 8, 4, 2 and 1 rows

// Shape k stands for 2^k rows, so shape 0 inserts one row and shape 6 inserts 64. The texts are
// built on the first call and live as long as the program, so the returned reference stays good.
const std::string& insertRowsSql(std::size_t shape) {
  static const auto texts = [] {
    std::array<std::string, kInsertShapes> all;
    for (std::size_t k = 0; k < kInsertShapes; ++k) {
      std::string sql =
          "INSERT INTO messages (qid, rank, state, uow, persistent, msg_id, correl_id, group_id, msg_seq, md, data, "
          "expires) VALUES ";
      for (std::size_t row = 0; row < (std::size_t{1} << k); ++row) {
        // Numbers start at 3 because ?1 and ?2 are shared: row 0 takes ?3 to ?12, row 1 takes ?13
        // to ?22. insertMessages computes the same base, and its offsets 0 to 9 must keep to the
        // column order here.
        auto p = [&](int i) { return "?" + std::to_string(3 + static_cast<int>(row) * kRowParameters + i); };
        sql += (row ? ",(" : "(") + p(0) + "," + p(1) + ",?1,?2," + p(2) + "," + p(3) + "," + p(4) + "," + p(5) +
               "," + p(6) + "," + p(7) + "," + p(8) + "," + p(9) + ")";
      }
      all[k] = std::move(sql);
    }
    return all;
  }();
  return texts[shape];
}

}  // namespace

// Splits the batch greedily, largest shape first: 100 messages become statements of 64, 32 and 4
// rows. Only the 64-row shape can repeat, since after it fewer than 64 remain. An empty batch
// writes nothing and succeeds. A batch that needs several statements can fail after earlier ones
// have run.
bool SqliteSession::insertMessages(std::span<const NewMessage> messages, MessageState state) {
  // Row indexes into packedRows_ run up to the largest shape, so kInsertShapes and
  // kMostRowsPerInsert have to change together.
  static_assert(std::size_t{1} << (kInsertShapes - 1) == kMostRowsPerInsert);
  std::int64_t now = -1;  // read once, and only for a message that expires
  std::size_t done = 0;
  for (std::size_t shape = kInsertShapes; shape-- > 0;) {
    const std::size_t rows = std::size_t{1} << shape;
    while (messages.size() - done >= rows) {
      Statement* insert = db_.cached(insertRowsSql(shape));
      if (insert == nullptr) return failed();
      // A visible message belongs to no unit and gets uow 0; in another state it carries this
      // session's id.
      insert->bind(1, static_cast<std::int64_t>(state)).bind(2, state == kVisible ? 0 : id_);
      for (std::size_t row = 0; row < rows; ++row) {
        const NewMessage& m = messages[done + row];
        const VXMD& md = *m.md;
        const int base = 3 + static_cast<int>(row) * kRowParameters;
        // Expiry counts in tenths of a second from the put.
        std::int64_t expires = 0;
        if (md.Expiry > 0) {
          if (now < 0) now = wallMillis();
          // An Expiry of 50 is five seconds and adds 5000 ms. Without a positive Expiry the column
          // stays 0, which discardExpired reads as never expiring.
          expires = now + static_cast<std::int64_t>(md.Expiry) * 100;
        }
        // Each row needs its own buffer: the bytes are bound in place and read only when the
        // statement runs, so a shared buffer would give every row the last descriptor.
        packStoredDescriptor(md, packedRows_[row]);
        // Every bound byte outlives the insert, which runs here: no copies.
        insert->bind(base, m.qid).bind(base + 1, m.rank).bind(base + 2, m.persistent ? 1 : 0)
            .bindBlobInPlace(base + 3, md.MessageId, 24)
            .bind(base + 6, md.MessageSequenceNumber)
            .bindBlobInPlace(base + 7, packedRows_[row].data(), packedRows_[row].size())
            .bindBlobInPlace(base + 8, m.data, m.length)
            .bind(base + 9, expires);
        bindIdentifier(*insert, base + 4, md.CorrelationId);
        bindIdentifier(*insert, base + 5, md.GroupId);
      }
      if (insert->run() != SQLITE_DONE) return failed();
      done += rows;
    }
  }
  return true;
}

bool SqliteSession::insertMessage(std::int64_t qid, int rank, MessageState state, bool persistent, const VXMD& md,
                                  const void* data, std::size_t length, bool countDepth) {
  const NewMessage one{qid, rank, persistent, &md, data, length};
  // The depth is touched only after the insert has succeeded, and only if the caller asks for it.
  return insertMessages({&one, 1}, state) && (!countDepth || addDepth(qid, 1));
}

bool SqliteSession::addDepth(std::int64_t qid, std::int64_t delta) {
  Statement* depth = db_.cached(kAddDepthSql);
  if (depth == nullptr || depth->bind(1, delta).bind(2, qid).run() != SQLITE_DONE) return failed();
  depth->reset();
  return true;
}

// Deletes visible messages whose time is at or before nowMillis, then lowers the depth by as many;
// rows held in a unit or set aside stay. The delete and the depth update are separate statements,
// so they stand or fall together only within a transaction.
bool SqliteSession::discardExpired(std::int64_t qid, std::int64_t nowMillis) {
  static const std::string sql =
      "DELETE FROM messages WHERE qid = ? AND expires <> 0 AND expires <= ? AND state = " + sqlState(kVisible);
  Statement* expired = db_.cached(sql);
  Statement* depth = db_.cached("UPDATE messages SET msg_seq = msg_seq - ?1 WHERE seq = -?2");
  if (expired == nullptr || depth == nullptr || expired->bind(1, qid).bind(2, nowMillis).run() != SQLITE_DONE) {
    return failed();
  }
  // The change count has to be read before the depth update, which would replace it. With 5 rows
  // gone a depth of 12 becomes 7; with none gone the update is skipped.
  if (int gone = db_.changes(); gone > 0 && depth->bind(1, gone).bind(2, qid).run() != SQLITE_DONE) return failed();
  return true;
}

// Returning true with found false means that no message matched; false means the statement failed.
// The binds must follow the order of the parameters in the text selectMessageSql gives for the
// same match, hence the running index i.
bool SqliteSession::findMessage(const MessageQuery& query, FoundMessage& message, bool& found) {
  Statement* s = db_.cached(selectMessageSql(query.match));
  if (s == nullptr) return failed();
  const MessageMatch& match = query.match;
  int i = 1;
  s->bind(i++, query.qid);
  s->bind(i++, query.nowMillis);
  if (match.underCursor) {
    s->bind(i++, query.cursorSeq);
  } else {
    const VXMD& keys = *query.keys;
    if (match.msgId) s->bindBlob(i++, keys.MessageId, 24);
    if (match.correlId) s->bindBlob(i++, keys.CorrelationId, 24);
    if (match.groupId) s->bindBlob(i++, keys.GroupId, 24);
    if (match.sequence) s->bind(i++, keys.MessageSequenceNumber);
    if (match.afterCursor) s->bind(i, query.cursorRank).bind(i + 1, query.cursorRank).bind(i + 2, query.cursorSeq);
  }
  found = s->step();
  if (!found) {
    // The result code is taken before the reset, as it tells the end of the rows from an error.
    bool error = s->code() != SQLITE_DONE;
    s->reset();
    return !error || failed();
  }
  message.seq = s->integer(0);
  message.rank = s->integer(1);
  message.persistent = s->integer(2) != 0;
  // This is the full stored length even when the buffer is smaller: a 500-byte message read with a
  // capacity of 100 reports 500 and copies 100.
  message.length = s->bytes(4);
  message.backoutCount = s->integer(5);
  message.expiresMillis = s->integer(6);
  message.descriptorBytes = s->bytes(3);
  message.readable = readStoredDescriptor(*s, 3, 7, message.md);
  // With an unreadable descriptor the buffer is left untouched, yet the call succeeds with seq
  // filled in, which is what markDamaged needs.
  if (message.readable) {
    std::size_t copy = std::min(message.length, query.capacity);
    // The copy comes before the reset, which ends the life of the column's bytes. SQLite gives a
    // null pointer for an empty blob, so a zero length skips memcpy.
    if (copy > 0) std::memcpy(query.buffer, s->blob(4), copy);
  }
  s->reset();
  return true;
}

// The seq must be a message of this qid, because the depth goes down by one without looking at how
// many rows the delete removed. For qid 7 the depth row is seq -7.
bool SqliteSession::removeMessage(std::int64_t qid, std::int64_t seq) {
  Statement* remove = db_.cached("DELETE FROM messages WHERE seq = ?");
  Statement* depth = db_.cached("UPDATE messages SET msg_seq = msg_seq - 1 WHERE seq = -?");
  if (remove == nullptr || depth == nullptr || remove->bind(1, seq).run() != SQLITE_DONE ||
      depth->bind(1, qid).run() != SQLITE_DONE) {
    return failed();
  }
  return true;
}

// The row stays in the table under this session's id, so countUnitMessages counts it and
// discardExpired passes it over.
bool SqliteSession::markGot(std::int64_t seq) {
  static const std::string sql = "UPDATE messages SET state = " + sqlState(kGotInUnit) + ", uow = ? WHERE seq = ?";
  Statement* hide = db_.cached(sql);
  if (hide == nullptr || hide->bind(1, id_).bind(2, seq).run() != SQLITE_DONE) return failed();
  return true;
}

bool SqliteSession::readIdentifiers(std::int64_t seq, StoredIdentifiers& ids) {
  Statement* s = db_.cached("SELECT msg_id, correl_id, group_id, msg_seq FROM messages WHERE seq = ?");
  if (s == nullptr || !s->bind(1, seq).step()) return failed();
  readIdentifier(*s, 0, ids.messageId);
  readIdentifier(*s, 1, ids.correlationId);
  readIdentifier(*s, 2, ids.groupId);
  ids.sequenceNumber = static_cast<VXLONG>(s->integer(3));
  s->reset();
  return true;
}

// Clearing uow takes the row out of its unit, while the state keeps it from discardExpired.
// countUnitMessages still counts it when asked for any owner.
bool SqliteSession::markDamaged(std::int64_t seq) {
  static const std::string sql = "UPDATE messages SET state = " + sqlState(kDamaged) + ", uow = 0 WHERE seq = ?";
  Statement* aside = db_.cached(sql);
  if (aside == nullptr || aside->bind(1, seq).run() != SQLITE_DONE) return failed();
  return true;
}

// Changes the row in place, so seq, state and uow stay as they were. Expires becomes 0, so the
// message no longer expires. The depths of both queues are for the caller to adjust, for instance
// with addDepth.
bool SqliteSession::moveMessage(std::int64_t seq, std::int64_t qid, const VXMD& md) {
  // The identifiers stay: the moved message keeps them.
  packStoredDescriptor(md, packed_);
  Statement* move = db_.cached("UPDATE messages SET qid = ?, rank = 0, expires = 0, md = ? WHERE seq = ?");
  if (move == nullptr ||
      move->bind(1, qid).bindBlob(2, packed_.data(), packed_.size()).bind(3, seq).run() != SQLITE_DONE) {
    return failed();
  }
  return true;
}

}  // namespace vx::qm
