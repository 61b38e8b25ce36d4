-- Statistics records not yet sent (flag 0) or handed out for resending (flag 1).
-- Created by the programs on first use, not part of the shipped kv.db.
CREATE TABLE IF NOT EXISTS 'PingbackInfo' (data VARCHAR(512) DEFAULT '', flag INTEGER DEFAULT 0);
