/*
 * Keeps the schema as an ordered list of SQL scripts and brings a database up to the newest one.
 * The database's user_version counts the scripts already applied, so the script at index i takes
 * the database from version i to i + 1, and the number of scripts is the newest version. Later
 * scripts build on earlier ones: step 2 drops the chat_counters table that step 1 made, step 4
 * adds columns to the messages table of step 2, and step 7 adds one to the content_reports table
 * of step 3. So the scripts must run in list order, and none may be skipped.
 */
#include "migrations.h"

#include <array>

namespace qs {

namespace {

// Append new steps at the end; never edit a step that has shipped.
constexpr std::array kSteps = {
    // 1: accounts, sign-in, sessions, keys, counters and the account side records.
    R"SQL(
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL UNIQUE,
  main_email TEXT UNIQUE,
  main_phone TEXT UNIQUE,
  date_joined INTEGER NOT NULL,
  timezone TEXT NOT NULL DEFAULT 'UTC +00:00',
  week_start INTEGER NOT NULL DEFAULT 1,
  is_premium INTEGER NOT NULL DEFAULT 0,
  showed_onboarding INTEGER NOT NULL DEFAULT 0,
  type INTEGER NOT NULL DEFAULT 0,
  avatar TEXT,
  custom_status TEXT,
  first_name TEXT,
  last_name TEXT,
  third_name TEXT,
  is_public_account INTEGER NOT NULL DEFAULT 1,
  is_allowed_direct_chats INTEGER NOT NULL DEFAULT 0,
  is_active INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE invitations (
  code TEXT PRIMARY KEY,
  created_at INTEGER NOT NULL,
  used_by INTEGER REFERENCES users(id) ON DELETE SET NULL,
  used_at INTEGER
);
CREATE TABLE verifications (
  id TEXT PRIMARY KEY,
  purpose TEXT NOT NULL,
  target TEXT NOT NULL,
  user_id INTEGER REFERENCES users(id) ON DELETE CASCADE,
  code_hash TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  consumed INTEGER NOT NULL DEFAULT 0,
  payload TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL
);
CREATE TABLE sessions (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  device_id TEXT NOT NULL DEFAULT '',
  is_safe_login INTEGER NOT NULL DEFAULT 0,
  ip TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  last_online INTEGER NOT NULL,
  refresh_jti TEXT NOT NULL
);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE extra_contacts (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('email', 'phone')),
  value TEXT NOT NULL,
  is_verified INTEGER NOT NULL DEFAULT 0,
  verify_id TEXT,
  UNIQUE (user_id, kind, value)
);
CREATE TABLE user_keys (
  key_id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL UNIQUE REFERENCES users(id) ON DELETE CASCADE,
  public_key TEXT NOT NULL,
  private_key TEXT,
  last_updated INTEGER NOT NULL
);
CREATE TABLE wrapped_keys (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  object_type TEXT NOT NULL,
  object_id TEXT NOT NULL,
  fingerprint TEXT NOT NULL,
  symmetric_key TEXT NOT NULL,
  UNIQUE (user_id, object_type, object_id, fingerprint)
);
CREATE TABLE counters (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  value INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (user_id, name)
);
CREATE TABLE chat_counters (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  chat_id TEXT NOT NULL,
  value INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (user_id, chat_id)
);
CREATE TABLE digital_ids (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  status INTEGER NOT NULL DEFAULT 0,
  first_name TEXT NOT NULL DEFAULT '',
  last_name TEXT NOT NULL DEFAULT '',
  third_name TEXT NOT NULL DEFAULT '',
  gender TEXT NOT NULL DEFAULT 'none',
  place_of_birth TEXT NOT NULL DEFAULT '',
  nationality TEXT NOT NULL DEFAULT '',
  date_of_birth TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  document_number TEXT NOT NULL DEFAULT '',
  real_photo TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL
);
CREATE TABLE specialist_cards (
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  categories TEXT NOT NULL DEFAULT '[]',
  description TEXT NOT NULL DEFAULT '{}',
  location TEXT NOT NULL DEFAULT '{}',
  specialist_status INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE enterprises (
  enterprise_id INTEGER PRIMARY KEY,
  enterprise_name TEXT NOT NULL,
  enterprise_host TEXT NOT NULL DEFAULT '',
  enterprise_description TEXT NOT NULL DEFAULT '',
  enterprise_avatar TEXT NOT NULL DEFAULT '',
  creator_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  creation_datetime INTEGER NOT NULL,
  is_notifications_full INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE enterprise_participants (
  enterprise_id INTEGER NOT NULL REFERENCES enterprises(enterprise_id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  is_admin INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (enterprise_id, user_id)
);
CREATE TABLE screen_reports (
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  type TEXT NOT NULL,
  type_id INTEGER,
  call_user TEXT,
  reported_at INTEGER NOT NULL
);
CREATE TABLE feedback (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  text TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
)SQL",
    // 2: chats with their members, per-user chat settings, invitations and messages. Ids only grow, so that
    // "last read message" comparisons stay true after deletions.
    R"SQL(
CREATE TABLE chats (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  avatar TEXT NOT NULL DEFAULT '',
  creator_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  is_public INTEGER NOT NULL DEFAULT 0,
  is_event INTEGER NOT NULL DEFAULT 0,
  is_secure INTEGER NOT NULL DEFAULT 0,
  saved_for INTEGER UNIQUE REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL
);
CREATE INDEX chats_kind ON chats(is_public, is_event);
CREATE TABLE chat_members (
  chat_id INTEGER NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  joined_at INTEGER NOT NULL,
  last_read_message_id INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (chat_id, user_id)
);
CREATE INDEX chat_members_user ON chat_members(user_id);
CREATE TABLE chat_settings (
  chat_id INTEGER NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  is_favorite INTEGER NOT NULL DEFAULT 0,
  is_muted INTEGER NOT NULL DEFAULT 0,
  is_safe_mode INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (chat_id, user_id)
);
CREATE INDEX chat_settings_user ON chat_settings(user_id);
CREATE TABLE chat_invitations (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  chat_id INTEGER NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
  inviter_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  invitee_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  UNIQUE (chat_id, invitee_id)
);
CREATE INDEX chat_invitations_invitee ON chat_invitations(invitee_id);
CREATE TABLE messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  chat_id INTEGER NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
  author_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
  content TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX messages_chat ON messages(chat_id, id);
-- Unread counts are counted from the messages and each member's last read message.
DROP TABLE chat_counters;
)SQL",
    // 3: address-book backups, blocked users and reports awaiting review.
    R"SQL(
CREATE TABLE device_contacts (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL,
  data TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, device_id)
);
CREATE TABLE combined_contacts (
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  data TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE blocked_users (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  blocked_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, blocked_id)
);
CREATE INDEX blocked_users_blocked ON blocked_users(blocked_id);
CREATE TABLE user_reports (
  id INTEGER PRIMARY KEY,
  reporter_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  subject_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  reason TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE content_reports (
  id INTEGER PRIMARY KEY,
  reporter_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  type TEXT NOT NULL,
  instance TEXT NOT NULL,
  comment TEXT NOT NULL,
  object_id TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
)SQL",
    // 4: message edits and deletions, edit history, tags, each user's message bookmarks, and the uploaded
    // files of messages for the chat gallery.
    R"SQL(
ALTER TABLE messages ADD COLUMN is_edited INTEGER NOT NULL DEFAULT 0;
ALTER TABLE messages ADD COLUMN is_deleted INTEGER NOT NULL DEFAULT 0;
CREATE TABLE message_history (
  id INTEGER PRIMARY KEY,
  message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  previous_content TEXT NOT NULL,
  changed_at INTEGER NOT NULL
);
CREATE INDEX message_history_message ON message_history(message_id, id);
CREATE TABLE message_tags (
  message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  tag_name TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (message_id, tag_name)
);
CREATE TABLE message_bookmarks (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, message_id)
);
CREATE INDEX message_bookmarks_message ON message_bookmarks(message_id);
CREATE TABLE message_gallery (
  id INTEGER PRIMARY KEY,
  message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  type TEXT NOT NULL CHECK (type IN ('image', 'video', 'audio', 'file')),
  file TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  UNIQUE (message_id, file)
);
)SQL",
    // 5: stored files of the simple and distributed stores, and chunked uploads under way. Bytes live in
    // storage/files/<disk_name> and storage/uploads/<upload id> below the data directory.
    R"SQL(
CREATE TABLE stored_files (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  store TEXT NOT NULL,
  kind TEXT NOT NULL,
  name TEXT NOT NULL,
  filename TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  size INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  disk_name TEXT NOT NULL UNIQUE,
  deleted_at INTEGER,
  UNIQUE (store, name)
);
CREATE INDEX stored_files_user ON stored_files(user_id, store, created_at);
CREATE TABLE uploads (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  to_convert INTEGER NOT NULL,
  filename TEXT NOT NULL,
  total_chunks INTEGER NOT NULL,
  received_chunks INTEGER NOT NULL DEFAULT 0,
  received_bytes INTEGER NOT NULL DEFAULT 0,
  state TEXT NOT NULL DEFAULT 'receiving',
  error_status INTEGER,
  error_detail TEXT,
  file_id TEXT REFERENCES stored_files(id) ON DELETE SET NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX uploads_user ON uploads(user_id, updated_at);
)SQL",
    // 6: notifications, one row per recipient. A notification about a chat, an invitation or a message goes
    // when its subject goes; kinds whose subjects live elsewhere keep their whole source object in `source`.
    R"SQL(
CREATE TABLE notifications (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  type TEXT NOT NULL,
  source TEXT NOT NULL DEFAULT '{}',
  chat_id INTEGER REFERENCES chats(id) ON DELETE CASCADE,
  chat_invitation_id INTEGER REFERENCES chat_invitations(id) ON DELETE CASCADE,
  message_id INTEGER REFERENCES messages(id) ON DELETE CASCADE,
  comment_id INTEGER,
  event_id INTEGER,
  created_at INTEGER NOT NULL
);
CREATE INDEX notifications_user ON notifications(user_id, id);
CREATE INDEX notifications_chat ON notifications(chat_id);
CREATE INDEX notifications_chat_invitation ON notifications(chat_invitation_id);
CREATE INDEX notifications_message ON notifications(message_id);
)SQL",
    // 7: reports of misleading tags beside the content reports, and the digital-market products with the
    // users who own them (chat backgrounds are products of type 0).
    R"SQL(
ALTER TABLE content_reports ADD COLUMN tag TEXT;
CREATE TABLE digital_products (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  creator_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  type INTEGER NOT NULL CHECK (type IN (0, 1, 2)),
  amount INTEGER NOT NULL DEFAULT 0,
  is_free INTEGER NOT NULL DEFAULT 0,
  is_free_for_premium INTEGER NOT NULL DEFAULT 0,
  image TEXT NOT NULL DEFAULT '',
  file TEXT NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE INDEX digital_products_creator ON digital_products(creator_id);
CREATE TABLE product_owners (
  product_id INTEGER NOT NULL REFERENCES digital_products(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  acquired_at INTEGER NOT NULL,
  PRIMARY KEY (product_id, user_id)
);
CREATE INDEX product_owners_user ON product_owners(user_id);
)SQL",
    // 8: calls, named by their meeting room, with each participant's own view: accepted, dropped, in the call
    // or gone, the duration they reported, and whether they removed it from their history.
    R"SQL(
CREATE TABLE calls (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  room_name TEXT NOT NULL UNIQUE,
  caller_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  ended_at INTEGER
);
CREATE TABLE call_participants (
  call_id INTEGER NOT NULL REFERENCES calls(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  is_accepted INTEGER NOT NULL DEFAULT 0,
  is_dropped INTEGER NOT NULL DEFAULT 0,
  in_call INTEGER NOT NULL DEFAULT 0,
  has_left INTEGER NOT NULL DEFAULT 0,
  duration INTEGER NOT NULL DEFAULT 0,
  hidden INTEGER NOT NULL DEFAULT 0,
  invited_at INTEGER NOT NULL,
  PRIMARY KEY (call_id, user_id)
);
CREATE INDEX call_participants_user ON call_participants(user_id, call_id);
)SQL",
    // 9: the reaction catalogue and each user's one reaction per message; polls of a chat with their options and
    // votes. A poll names the message that announces it once that message is posted; a deleted poll keeps its row
    // (without options and votes) so that votes for it are refused as such.
    R"SQL(
CREATE TABLE reactions (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  emoji TEXT NOT NULL UNIQUE
);
INSERT INTO reactions (id, name, emoji) VALUES
  (1, 'Like', '👍'), (2, 'Love', '❤️'), (3, 'Haha', '😂'), (4, 'Wow', '😮'),
  (5, 'Sad', '😢'), (6, 'Angry', '😡'), (7, 'Fire', '🔥'), (8, 'Party', '🎉');
CREATE TABLE message_reactions (
  message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  reaction_id INTEGER NOT NULL REFERENCES reactions(id),
  created_at INTEGER NOT NULL,
  PRIMARY KEY (message_id, user_id)
);
CREATE TABLE polls (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  chat_id INTEGER NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
  creator_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
  name TEXT NOT NULL,
  description TEXT,
  is_anonymous INTEGER NOT NULL DEFAULT 0,
  is_multiple_choices INTEGER NOT NULL DEFAULT 0,
  message_id INTEGER UNIQUE REFERENCES messages(id) ON DELETE SET NULL,
  is_deleted INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE INDEX polls_chat ON polls(chat_id, creator_id);
CREATE TABLE poll_options (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  poll_id INTEGER NOT NULL REFERENCES polls(id) ON DELETE CASCADE,
  name TEXT NOT NULL
);
CREATE INDEX poll_options_poll ON poll_options(poll_id, id);
CREATE TABLE poll_votes (
  option_id INTEGER NOT NULL REFERENCES poll_options(id) ON DELETE CASCADE,
  poll_id INTEGER NOT NULL REFERENCES polls(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (option_id, user_id)
);
CREATE INDEX poll_votes_poll ON poll_votes(poll_id, user_id);
)SQL",
};

}  // namespace

// The newest version is the number of scripts, 9 here. Appending a script raises it by one, and
// migrate then runs only that new script on a database already at the old newest version.
int schema_version() { return static_cast<int>(kSteps.size()); }

// Reads the stored version once, then runs every script from that index to the end, one
// transaction each, in list order. A fresh database at version 0 runs all nine scripts, and one at
// 9 runs none. A database that reports a version above the script count is refused before anything
// is changed.
void migrate(Database& db) {
  // A new SQLite database starts at user_version 0, which is how an empty data directory gets
  // every script.
  int current = db.user_version();
  // This build does not know the tables or columns that later scripts made, and it has no way to
  // undo them, so it stops here instead of opening the database.
  if (current > schema_version())
    throw DbError("the data directory was written by a newer service (schema " + std::to_string(current) + ")");
  // v is both the index into kSteps and the version before that step. Example: a stored version of
  // 4 runs kSteps[4] through kSteps[8], that is steps 5 to 9, and sets the version to 5, 6, 7, 8
  // and 9 in turn.
  for (int v = current; v < schema_version(); ++v) {
    // Each script gets its own transaction, so steps that already committed stay committed when a
    // later one fails. The next run starts again from whatever version is then stored.
    Transaction tx(db);
    // A script may hold many statements: tables, indexes, ALTERs, a DROP and inserts. Most foreign
    // keys are declared ON DELETE CASCADE, so rows follow the user, chat or message they belong
    // to. messages.author_id and polls.creator_id are set to null instead, which keeps the
    // content. Step 9 inserts the reaction catalogue with fixed ids 1 to 8, which
    // message_reactions rows point at without any cascade. poll_votes is keyed on (option_id,
    // user_id), so one user may vote for several options of a poll but for each option only once.
    db.exec(kSteps[v]);
    // The new version is written inside the same transaction as the script, so the commit below
    // stores the script's changes and the version number together. A script that throws leaves the
    // loop before commit is reached.
    db.set_user_version(v + 1);
    // Committing per step, not once at the end, means that an upgrade from 0 that fails in step 7
    // keeps steps 1 to 6 and records version 6.
    tx.commit();
  }
}

}  // namespace qs
