#pragma once

namespace host {

// A login's codes on a server: its name, and the letters of the code roles
// (menudesk_code_x) it belongs to, directly or through other roles. pg_auth_members,
// not pg_has_role: a superuser passes pg_has_role for every role, and holds no code
// for that. The server store asks it ahead of a start (the same text, so that the
// answer it keeps is taken for this statement's).
inline constexpr const char* kUserCodesSql =
    "WITH RECURSIVE member_of(role) AS ("
    "  SELECT m.roleid FROM pg_auth_members m JOIN pg_roles l ON l.oid = m.member WHERE l.rolname = current_user"
    "  UNION SELECT m.roleid FROM pg_auth_members m JOIN member_of ON m.member = member_of.role)"
    " SELECT current_user, string_agg(DISTINCT upper(substr(r.rolname, 15)), '')"
    " FROM member_of JOIN pg_roles r ON r.oid = member_of.role WHERE r.rolname ~ '^menudesk_code_[a-z]$'";

} // namespace host
