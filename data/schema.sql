-- Tables of the shipped kv.db. Column names are read back exactly as written here.
-- PingbackInfo is not shipped: the programs create it on first use (pingback_info.sql).

CREATE TABLE DBInfo (
  DBVersion INTEGER,
  DBSubVersion INTEGER
);

-- Phones seen before, one row per vendor id and serial number.
CREATE TABLE PhoneHistoryData (
  vid INTEGER,
  pid INTEGER,
  SN TEXT,
  ProductName TEXT,
  StdModel TEXT,
  OS TEXT,
  FramePath TEXT
);

-- Platform of product ids that no model row covers.
CREATE TABLE UnknownPids (
  vid INTEGER,
  pid INTEGER,
  OS TEXT
);

-- Phone vendors; the b* columns are 1 when the vendor makes phones of that platform.
CREATE TABLE Vendors (
  vid INTEGER,
  VName TEXT,
  Comment TEXT,
  bSymbian INTEGER DEFAULT 0,
  bAndroid INTEGER DEFAULT 0,
  bWinMobile INTEGER DEFAULT 0,
  bWinPhone INTEGER DEFAULT 0,
  vnum INTEGER
);

-- Phone models.
CREATE TABLE sPDAInfo (
  vid INTEGER,
  pid INTEGER,
  ProductName TEXT,
  OS TEXT,
  SpeDes TEXT,
  StdModel TEXT,
  Screen TEXT,
  Vnum INTEGER
);

-- Keywords that mark a device as not a smart phone.
CREATE TABLE NonIntelligentKey (
  Keys TEXT
);

-- Devices that need a special driver.
CREATE TABLE SpecialDriver (
  vid INTEGER,
  pid INTEGER
);

-- The app download and install tasks.
CREATE TABLE AppDownloadHistory (
  DeviceID TEXT,
  AppID INTEGER,
  PackageName TEXT,
  AppName TEXT,
  Version TEXT,
  AppURL TEXT,
  TotalSize INTEGER,
  DownloadSize INTEGER,
  DownloadRate REAL,
  SavePath TEXT,
  IconPath TEXT,
  Status INTEGER,
  InstallChannel INTEGER,
  AddTime INTEGER,
  EndTime INTEGER,
  flags INTEGER
);
CREATE INDEX AppDownloadHistoryAppID ON AppDownloadHistory (AppID);

CREATE INDEX PhoneHistoryDataVidSN ON PhoneHistoryData (vid, SN);
CREATE INDEX sPDAInfoVidPid ON sPDAInfo (vid, pid);
