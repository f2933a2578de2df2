-- The password column is vestigial: the database key carries the password.
CREATE TRIGGER IF NOT EXISTS users_password_must_be_empty_insert
BEFORE INSERT ON users
WHEN COALESCE(NEW.password, '') != ''
BEGIN
  SELECT RAISE(ABORT, 'users.password is vestigial and must be empty (see migrations/v44_users_password_lock)');
END;

CREATE TRIGGER IF NOT EXISTS users_password_must_be_empty_update
BEFORE UPDATE OF password ON users
WHEN COALESCE(NEW.password, '') != ''
BEGIN
  SELECT RAISE(ABORT, 'users.password is vestigial and must be empty (see migrations/v44_users_password_lock)');
END;
