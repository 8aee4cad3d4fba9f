@echo off
rem Runs the seam's contract tests on this Windows and writes their JUnit XML
rem report beside this script: standard.xml from an ordinary prompt,
rem elevated.xml from "Run as administrator". Installs nothing: the tests
rem work in a temporary folder of their own, and where they change Task
rem Manager's IFEO key they change a key of this run instead (an image name
rem nothing starts), and both are removed at the end. The launcher log that
rem the handshake contracts write and delete is put aside meanwhile, and its
rem folders are left as they were found. The last line is the summary; the
rem exit code is 0 when every test passed.
setlocal
set "kit=%~dp0"
set "tests=%kit%programs\nevik-contract-tests.exe"
rem No block holds an expanded path: a ")" in it would end the block.
if not exist "%tests%" goto missing

"%tests%" --contract-elevation >nul
if errorlevel 2 goto unreadable
if errorlevel 1 (set "rights=standard") else (set "rights=elevated")

set "run=nevik-conformance-%RANDOM%%RANDOM%"
set "NEVIK_CONTRACT_IFEO_KEY=SOFTWARE\Microsoft\Windows NT\CurrentVersion\Image File Execution Options\%run%.exe"
set "scratch=%TEMP%\%run%"
mkdir "%scratch%"
if not exist "%scratch%\" goto noscratch
set "kept=%TEMP%\%run%-kept"
mkdir "%kept%"
if not exist "%kept%\" goto noscratch

set "product=%LOCALAPPDATA%\dev.nevik.taskmanager"
set "diagnostics=%product%\logs\diagnostics"
set "had_product="
set "had_logs="
set "had_diagnostics="
if exist "%product%\" set "had_product=1"
if exist "%product%\logs\" set "had_logs=1"
if exist "%diagnostics%\" set "had_diagnostics=1"
if exist "%diagnostics%\taskmgr.log" move "%diagnostics%\taskmgr.log" "%kept%\taskmgr.log" >nul

set "TEMP=%scratch%"
set "TMP=%scratch%"

"%tests%" --gtest_brief=1 "--gtest_output=xml:%kit%%rights%.xml" "--contract-summary=conformance, %rights%"
set "status=%errorlevel%"

if "%rights%"=="elevated" reg delete "HKLM\%NEVIK_CONTRACT_IFEO_KEY%" /f /reg:64 >nul 2>&1
rem What did not exist before the run is the run's alone. The tests delete
rem the log they write, so these folders are empty; a plain rmdir removes no
rem more than that, and only a link where another process put one, never
rem what a link names.
if not defined had_diagnostics rmdir "%diagnostics%" >nul 2>&1
if not defined had_logs rmdir "%product%\logs" >nul 2>&1
if not defined had_product rmdir "%product%" >nul 2>&1
if exist "%kept%\taskmgr.log" move /y "%kept%\taskmgr.log" "%diagnostics%\taskmgr.log" >nul
rmdir "%kept%" >nul 2>&1
cd /d "%kit%"
rem A program a test started may still hold its file for a few seconds.
set "tries=0"
:remove
rmdir /s /q "%scratch%" >nul 2>&1
if not exist "%scratch%\" exit /b %status%
set /a tries+=1
if %tries% lss 60 (
  ping -n 2 127.0.0.1 >nul
  goto remove
)
echo conformance: %scratch% is left behind; remove it by hand
exit /b %status%

:missing
echo conformance: %tests% is missing; unpack the whole kit
exit /b 2

:unreadable
echo conformance: the rights of this prompt cannot be read
exit /b 2

:noscratch
echo conformance: the folder %scratch% cannot be made
exit /b 2
