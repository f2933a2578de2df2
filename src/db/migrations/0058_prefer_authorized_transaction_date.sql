-- date becomes the authorised date and posted_date the posting date. Both
-- assignments read the row as it was before the update.
UPDATE transactions_raw
SET date = posted_date, posted_date = date
WHERE posted_date IS NOT NULL AND posted_date != date;
