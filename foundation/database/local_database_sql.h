// Statements more than one part of CLocalDatabase runs.
#pragma once

// The statistics table, made when an older copy lacks it.
inline constexpr char kCreatePingbackTable[] =
    "CREATE TABLE IF NOT EXISTS 'PingbackInfo' (data VARCHAR(512) DEFAULT '', flag INTEGER "
    "DEFAULT 0);";
