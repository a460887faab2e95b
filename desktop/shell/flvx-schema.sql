-- Project database flvx.mdb: the projects, the program options and the entries of every
-- project. The file ships with these tables in place and no rows; the program creates
-- no table and no column. A text column's width in brackets is the most characters it
-- takes; TEXT without a width takes long texts. Flags hold -1 or 0 (file tables) and 1 or
-- 0 (options).

-- One row per project; ID is numbered by the database and never reused.
CREATE TABLE projects (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Name VARCHAR(50),
  Description TEXT,
  owner VARCHAR(50),
  TimeStamp VARCHAR(22)
);

-- The program options; only the first row is used, added by the first save of the
-- options dialog.
CREATE TABLE options (
  Extentions VARCHAR(255),
  PDFfile VARCHAR(255),
  Overwrite SMALLINT,
  UNC SMALLINT,
  encrypt SMALLINT
);

-- The file tables: one row per entry of a project's list. ID is the owning project (not
-- a row key), OrderNo the entry's 0-based place in the project's one list across all
-- nine tables, Path the entry's text.
CREATE TABLE word (
  ID INTEGER,
  OrderNo SMALLINT,
  Path TEXT,
  Landscape SMALLINT,
  Pages VARCHAR(255),
  Password VARCHAR(50),
  WritePassword VARCHAR(50)
);

CREATE TABLE excel (
  ID INTEGER,
  OrderNo SMALLINT,
  Path TEXT,
  Worksheet VARCHAR(255),
  "Range" VARCHAR(255),
  FirstPageNo VARCHAR(6),
  Grid SMALLINT,
  Landscape SMALLINT,
  Password VARCHAR(50),
  WritePassword VARCHAR(50)
);

CREATE TABLE powerpoint (
  ID INTEGER,
  OrderNo SMALLINT,
  Path TEXT,
  StartSlide VARCHAR(6),
  EndSlide VARCHAR(6),
  Landscape SMALLINT
);

CREATE TABLE textfile (
  ID INTEGER,
  OrderNo SMALLINT,
  Path TEXT
);

CREATE TABLE imagefile (
  ID INTEGER,
  OrderNo SMALLINT,
  Path TEXT
);

CREATE TABLE crystalrpt (
  ID INTEGER,
  OrderNo SMALLINT,
  Path TEXT
);

CREATE TABLE accessrpt (
  ID INTEGER,
  OrderNo SMALLINT,
  Path TEXT,
  ReportName VARCHAR(255),
  Password VARCHAR(50)
);

CREATE TABLE autocad (
  ID INTEGER,
  OrderNo SMALLINT,
  Path TEXT,
  Layout VARCHAR(255)
);

CREATE TABLE url (
  ID INTEGER,
  OrderNo SMALLINT,
  Path TEXT
);
