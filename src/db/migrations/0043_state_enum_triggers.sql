CREATE TRIGGER IF NOT EXISTS plaid_items_status_insert_check
BEFORE INSERT ON plaid_items
WHEN NEW.status NOT IN ('active', 'pending_reauth', 'disconnected')
BEGIN
  SELECT RAISE(ABORT, 'plaid_items.status must be one of: active, pending_reauth, disconnected');
END;

CREATE TRIGGER IF NOT EXISTS plaid_items_status_update_check
BEFORE UPDATE OF status ON plaid_items
WHEN NEW.status NOT IN ('active', 'pending_reauth', 'disconnected')
BEGIN
  SELECT RAISE(ABORT, 'plaid_items.status must be one of: active, pending_reauth, disconnected');
END;

CREATE TRIGGER IF NOT EXISTS notifications_state_insert_check
BEFORE INSERT ON notifications
WHEN NEW.state NOT IN ('queued', 'delivered', 'dismissed', 'acted_on', 'suppressed')
BEGIN
  SELECT RAISE(ABORT, 'notifications.state must be one of: queued, delivered, dismissed, acted_on, suppressed');
END;

CREATE TRIGGER IF NOT EXISTS notifications_state_update_check
BEFORE UPDATE OF state ON notifications
WHEN NEW.state NOT IN ('queued', 'delivered', 'dismissed', 'acted_on', 'suppressed')
BEGIN
  SELECT RAISE(ABORT, 'notifications.state must be one of: queued, delivered, dismissed, acted_on, suppressed');
END;

CREATE TRIGGER IF NOT EXISTS anomalies_state_insert_check
BEFORE INSERT ON anomalies
WHEN NEW.state NOT IN ('open', 'dismissed', 'resolved')
BEGIN
  SELECT RAISE(ABORT, 'anomalies.state must be one of: open, dismissed, resolved');
END;

CREATE TRIGGER IF NOT EXISTS anomalies_state_update_check
BEFORE UPDATE OF state ON anomalies
WHEN NEW.state NOT IN ('open', 'dismissed', 'resolved')
BEGIN
  SELECT RAISE(ABORT, 'anomalies.state must be one of: open, dismissed, resolved');
END;
