-- Reference schema of the reading service's "worklist" database.
-- Loaded into whatever database the loader selects, so no CREATE DATABASE / USE here.
-- Widths are at least those the workstation declares for its result fields; column
-- spellings (including "RadilogistName") are what the workstation reads.

SET NAMES utf8mb4;

-- One row per image; a study is every row sharing (dos, patientid, exam).
CREATE TABLE IF NOT EXISTS worklist (
  id                     INT NOT NULL AUTO_INCREMENT,
  filename               VARCHAR(255) NOT NULL DEFAULT '',
  patientid              VARCHAR(64)  NOT NULL DEFAULT '',
  patientname            VARCHAR(128) NOT NULL DEFAULT '',
  exam                   LONGTEXT,
  dos                    VARCHAR(20)  NOT NULL DEFAULT '',
  dates                  DATE,
  doctorname             VARCHAR(128) NOT NULL DEFAULT '',
  status                 VARCHAR(20)  NOT NULL DEFAULT 'NEW',
  soundstatus            VARCHAR(20)  NOT NULL DEFAULT 'no sound',
  transcriptionstatus    VARCHAR(40)  NOT NULL DEFAULT '',
  editingstatus          VARCHAR(11)  NOT NULL DEFAULT '',
  radiologistID          INT NOT NULL DEFAULT 0,
  radiologist            VARCHAR(128) NOT NULL DEFAULT '',
  fullpath               VARCHAR(200) NOT NULL DEFAULT '',
  uniquenumber           VARCHAR(20)  NOT NULL DEFAULT '',
  impression             LONGTEXT,
  resultat               LONGTEXT,
  examreason             LONGTEXT,
  ReportTimeStamp        VARCHAR(100) NOT NULL DEFAULT '',
  SoundByRadiologistID   VARCHAR(20)  NOT NULL DEFAULT '',
  SoundByRadiologistName VARCHAR(128) NOT NULL DEFAULT '',
  gif_filename           VARCHAR(150) NOT NULL DEFAULT '',
  docfoldername          VARCHAR(128) NOT NULL DEFAULT '',
  PRIMARY KEY (id),
  KEY idx_worklist_dates (dates),
  KEY idx_worklist_patientid (patientid),
  KEY idx_worklist_doctorname (doctorname),
  KEY idx_worklist_patientname (patientname),
  -- Every report, dictation and numbering update addresses a whole study by this key.
  KEY idx_worklist_study (dos, patientid, exam(100)),
  KEY idx_worklist_filename (filename)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Accounts that log in and referring doctors (looked up by docname) share one table.
CREATE TABLE IF NOT EXISTS docinfo (
  id         INT NOT NULL AUTO_INCREMENT,
  login      VARCHAR(64),
  password   VARCHAR(64),
  docname    VARCHAR(128),
  privilege  VARCHAR(40),
  title      VARCHAR(200),
  email      VARCHAR(200),
  -- Comma-separated SQL string literals; the worklist pastes it into "doctorname in (...)".
  folder     TEXT,
  fax        VARCHAR(50),
  signature  MEDIUMBLOB,
  PRIMARY KEY (id),
  KEY idx_docinfo_login (login),
  KEY idx_docinfo_email (email),
  KEY idx_docinfo_docname (docname)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- One recorded dictation (a whole WAV file) per study.
CREATE TABLE IF NOT EXISTS voices (
  id              INT NOT NULL AUTO_INCREMENT,
  patientid       VARCHAR(64) NOT NULL DEFAULT '',
  dos             VARCHAR(20) NOT NULL DEFAULT '',
  exam            LONGTEXT,
  impressionvoice LONGBLOB,
  PRIMARY KEY (id),
  KEY idx_voices_study (patientid, dos, exam(100))
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS macro (
  macroid    BIGINT NOT NULL AUTO_INCREMENT,
  title      VARCHAR(250) NOT NULL DEFAULT '',
  impression LONGTEXT,
  result     LONGTEXT,
  userid     INT NOT NULL DEFAULT 0,
  PRIMARY KEY (macroid),
  KEY idx_macro_userid (userid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS groups_and_macros (
  groupid INT NOT NULL,
  macroid BIGINT NOT NULL,
  PRIMARY KEY (groupid, macroid),
  KEY idx_gm_macroid (macroid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Row ID 1 is the one-click normal report.
CREATE TABLE IF NOT EXISTS speedmacro (
  ID         INT NOT NULL,
  impression LONGTEXT,
  result     LONGTEXT,
  PRIMARY KEY (ID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The workstation keeps one queued fax per study; the service's fax sender drains it.
CREATE TABLE IF NOT EXISTS faxoutbox (
  id          INT NOT NULL AUTO_INCREMENT,
  patientid   VARCHAR(64)  NOT NULL DEFAULT '',
  dos         VARCHAR(20)  NOT NULL DEFAULT '',
  exam        LONGTEXT,
  PATIENTNAME VARCHAR(128) NOT NULL DEFAULT '',
  doctorname  VARCHAR(128) NOT NULL DEFAULT '',
  faxnumber   VARCHAR(64)  NOT NULL DEFAULT '',
  status      VARCHAR(20)  NOT NULL DEFAULT '',
  myfile      LONGBLOB,
  PRIMARY KEY (id),
  KEY idx_faxoutbox_study (patientid, dos, exam(100))
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Study numbers are drawn by inserting a row and reading LAST_INSERT_ID().
CREATE TABLE IF NOT EXISTS getunumber (
  id   INT NOT NULL AUTO_INCREMENT,
  test INT,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Fee per exam for the completed-studies statement; exams without a row cost 20.00.
CREATE TABLE IF NOT EXISTS examcost (
  exam VARCHAR(255) NOT NULL,
  cost DECIMAL(10,2) NOT NULL,
  PRIMARY KEY (exam)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- One row per final study (not per image). Grouping on the per-study columns lets the
-- server push the statement's date, status and radiologist filters into the scan.
CREATE OR REPLACE VIEW DocStudies AS
SELECT
  CAST(COALESCE(MAX(c.cost), 20.00) AS DOUBLE)          AS cost,
  COALESCE(MAX(d.docname), MAX(w.radiologist), '')      AS RadilogistName,
  MAX(w.patientname)                                    AS patientname,
  w.patientid                                           AS patientid,
  w.dates                                               AS dates,
  w.exam                                                AS exam,
  MAX(w.doctorname)                                     AS doctorname,
  w.status                                              AS status,
  w.radiologistID                                       AS radiologistID
FROM worklist w
LEFT JOIN docinfo d  ON d.id = w.radiologistID
LEFT JOIN examcost c ON c.exam = CAST(w.exam AS CHAR(255))
WHERE w.status = 'Final'
GROUP BY w.dos, w.patientid, w.exam, w.dates, w.status, w.radiologistID;
