-- Portavo configuration database, SQLite.
-- Text keys compare without regard to case (COLLATE NOCASE, which the program replaces on its connection
-- by a rule over every letter); RowId grows with insertion.
CREATE TABLE mstuser (
  RowId INTEGER PRIMARY KEY AUTOINCREMENT,
  Userid TEXT COLLATE NOCASE,
  UserPassword TEXT
);
CREATE TABLE Machines (
  RowId INTEGER PRIMARY KEY AUTOINCREMENT,
  MachineNo TEXT COLLATE NOCASE,
  MachineType TEXT,
  IPAddress TEXT,
  PortNo TEXT,
  password TEXT,
  ComPort INTEGER,
  dataformat TEXT,
  DataLength INTEGER,
  DoorDesc TEXT,
  ConnectMode TEXT CHECK (length(ConnectMode) <= 15),
  ProofKey TEXT,
  ProofKeyFor TEXT
);
CREATE TABLE EmpMast (
  RowId INTEGER PRIMARY KEY AUTOINCREMENT,
  CardNo TEXT COLLATE NOCASE UNIQUE,
  EmpName TEXT,
  SwipeCardNo TEXT CHECK (length(SwipeCardNo) <= 15),
  ContactNo TEXT,
  CatMast_CategoryCode TEXT COLLATE NOCASE,
  Validfrom DATE,
  ValidTo DATE,
  GroupNo INTEGER,
  TZ1 INTEGER,
  TZ2 INTEGER,
  TZ3 INTEGER,
  RegistrationDate DATE,
  Email TEXT,
  Status TEXT,
  AuthorityName TEXT COLLATE NOCASE DEFAULT 'NA' CHECK (length(AuthorityName) <= 50),
  Image BLOB,
  ImageSize INTEGER
);
CREATE TABLE CatMast (
  RowId INTEGER PRIMARY KEY AUTOINCREMENT,
  CategoryCode TEXT COLLATE NOCASE,
  CategoryName TEXT,
  Description TEXT
);
CREATE TABLE COMPMST (
  CompanyId TEXT COLLATE NOCASE,
  Company TEXT,
  Address TEXT,
  Phone TEXT,
  Fax TEXT,
  Email TEXT,
  Website TEXT,
  Pwd TEXT,
  RowId INTEGER PRIMARY KEY AUTOINCREMENT
);
CREATE TABLE SetDataPath (
  FilePath TEXT,
  RowId INTEGER PRIMARY KEY AUTOINCREMENT
);
CREATE TABLE SetTempDataPath (
  FilePath TEXT,
  RowId INTEGER PRIMARY KEY AUTOINCREMENT
);
CREATE TABLE SetDataFormat (
  FileFormat TEXT,
  RowId INTEGER PRIMARY KEY AUTOINCREMENT
);
CREATE TABLE EnrollData (
  EnrollNumber INTEGER,
  FingerNumber INTEGER,
  privilige INTEGER,
  passWord INTEGER,
  FPdata BLOB,
  EMachineNumber INTEGER,
  RowId INTEGER PRIMARY KEY AUTOINCREMENT
);
CREATE TABLE EmpAttendance (
  ECode TEXT COLLATE NOCASE,
  EDate DATE,
  ETime TEXT,
  McNo INTEGER,
  Doorid INTEGER,
  Enty_exit TEXT,
  RowId INTEGER PRIMARY KEY AUTOINCREMENT
);
-- One punch is stored once: the day, card and time text that the download's duplicate test compares. The
-- day leads, so the punches of a new log go to the end of the key however long the history before them.
CREATE UNIQUE INDEX IF NOT EXISTS EmpAttendance_day_punch ON EmpAttendance (EDate, ECode, ETime);
CREATE TABLE RealSvr (
  mode TEXT,
  vdatetime TIMESTAMP,
  machineip TEXT,
  port TEXT,
  machineid TEXT,
  serial TEXT,
  rootip TEXT,
  enrollno TEXT COLLATE NOCASE,
  EDate DATE,
  ETime TEXT,
  Doorid INTEGER,
  Enty_exit TEXT,
  RowId INTEGER PRIMARY KEY AUTOINCREMENT
);
-- The same key as EmpAttendance's, day first for the same reason; the attendance table is rebuilt
-- through it, day by day.
CREATE UNIQUE INDEX IF NOT EXISTS RealSvr_day_punch ON RealSvr (EDate, enrollno, ETime);
-- The few punches whose time is not written as the terminals write it ("HH:MM:SS", "HH:MM"): the
-- attendance table works out their days by a slower rule, and needs it only while one exists.
CREATE INDEX IF NOT EXISTS RealSvr_odd_time ON RealSvr (EDate, enrollno) WHERE NOT (ETime GLOB '[0-2][0-9]:[0-5][0-9]:[0-5][0-9]' OR ETime GLOB '[0-2][0-9]:[0-5][0-9]') OR ETime >= '24';
CREATE TABLE data (
  enrollno TEXT,
  vdatetime TIMESTAMP,
  Mode TEXT,
  machineip TEXT,
  Port TEXT,
  machineid TEXT,
  serial TEXT,
  rootip TEXT,
  ETime TEXT,
  RowId INTEGER PRIMARY KEY AUTOINCREMENT,
  VerifyCode INTEGER,
  InOutCode INTEGER,
  EventNo TEXT
);
-- Each live event once, as its terminal sends it: machine, card, time to the second, verify code, in/out
-- and the terminal's own number of the event (FKAttend: its run and sequence; FP_CLOCK: the event's
-- number), so that every machine's passage and every distinct event is kept and an event sent again is
-- not. Rows stored before the key existed have no verify code and never clash.
CREATE UNIQUE INDEX IF NOT EXISTS data_terminal_event ON data (vdatetime, ETime, machineid, machineip, enrollno, VerifyCode, InOutCode, EventNo);
-- Rows stored before the terminals' own event numbers were kept: an event sent again after the upgrade
-- is looked for among them, up to the newest.
CREATE INDEX IF NOT EXISTS data_before_event_numbers ON data (vdatetime) WHERE EventNo IS NULL;
-- Day-file lines of stored live punches not written yet, kept in the punches' transaction so that a stop
-- or an unusable folder loses none; each program (Workstation: its computer and program folder) writes its
-- own. Lines holds the lines with their CR LF; FileOffset is the file's length just before they were last
-- to be written, where they are found once written.
CREATE TABLE DayLinesOwed (
  RowId INTEGER PRIMARY KEY AUTOINCREMENT,
  Workstation TEXT,
  Folder TEXT,
  FileName TEXT,
  Lines TEXT,
  FileOffset INTEGER
);
CREATE TABLE EmpAttendanceTran (
  ecode TEXT COLLATE NOCASE,
  edate DATE,
  ArrTime TEXT,
  DepTime TEXT,
  TotalPunch INTEGER,
  Hrs INTEGER,
  Min INTEGER,
  Sec INTEGER,
  WrkHrs TEXT,
  Month TEXT,
  RowId INTEGER PRIMARY KEY AUTOINCREMENT
);
CREATE TABLE TimeZone (
  TimeZone INTEGER,
  SerialNo INTEGER,
  Days TEXT,
  StartHour TEXT,
  StartMin TEXT,
  EndHour TEXT,
  EndMin TEXT,
  RowId INTEGER PRIMARY KEY AUTOINCREMENT
);
CREATE TABLE TempTimeZone (
  TimeZone INTEGER,
  SerialNo INTEGER,
  Days TEXT,
  StartHour TEXT,
  StartMin TEXT,
  EndHour TEXT,
  EndMin TEXT,
  RowId INTEGER PRIMARY KEY AUTOINCREMENT
);
CREATE TABLE TimeZoneV72 (
  TimeZoneV72 INTEGER,
  SerialNo INTEGER,
  Days TEXT,
  StartHour TEXT,
  StartMin TEXT,
  EndHour TEXT,
  EndMin TEXT,
  RowId INTEGER PRIMARY KEY AUTOINCREMENT
);
CREATE TABLE TimeZoneV95 (
  TimeZone INTEGER,
  SerialNo INTEGER,
  Days TEXT,
  StartHour TEXT,
  StartMin TEXT,
  EndHour TEXT,
  EndMin TEXT,
  RowId INTEGER PRIMARY KEY AUTOINCREMENT
);
CREATE TABLE weekPassTime (
  RowId INTEGER PRIMARY KEY AUTOINCREMENT,
  WeekPassID INTEGER,
  Sun INTEGER,
  Mon INTEGER,
  Tue INTEGER,
  Wed INTEGER,
  Thu INTEGER,
  Fri INTEGER,
  Sat INTEGER
);
CREATE TABLE AccessAuthority (
  AuthorityName TEXT COLLATE NOCASE,
  controler1 TEXT COLLATE NOCASE, controler2 TEXT COLLATE NOCASE, controler3 TEXT COLLATE NOCASE,
  controler4 TEXT COLLATE NOCASE, controler5 TEXT COLLATE NOCASE,
  G1gate1 INTEGER, G1gate2 INTEGER, G1gate3 INTEGER, G1gate4 INTEGER,
  G2gate1 INTEGER, G2gate2 INTEGER, G2gate3 INTEGER, G2gate4 INTEGER,
  G3gate1 INTEGER, G3gate2 INTEGER, G3gate3 INTEGER, G3gate4 INTEGER,
  G4gate1 INTEGER, G4gate2 INTEGER, G4gate3 INTEGER, G4gate4 INTEGER,
  G5gate1 INTEGER, G5gate2 INTEGER, G5gate3 INTEGER, G5gate4 INTEGER,
  RowId INTEGER PRIMARY KEY AUTOINCREMENT
);
