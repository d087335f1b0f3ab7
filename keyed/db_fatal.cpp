// The engine's fatal path: error texts, the TACCESS.ERR report, and the end of the run.
#include "keyed/db_fatal.h"

#include "dos/file.h"
#include "dos/host.h"
#include "frame/error_text.h"
#include "frame/run.h"
#include "frame/run_report.h"
#include "keyed/data_file.h"
#include "text/text_util.h"

// Codes 1000 to 1008 get the engine's own texts. Any other code falls back to the run-time error
// text of its low byte only, so code 0x0105 reads like error 5.
CountedString DbErrorText(uint16_t code) {
  const char* text = nullptr;
  switch (code) {
    case DbErr::kRecordTooLarge:
      text = "Record size is greater than MaxDataRecSize";
      break;
    case DbErr::kRecordTooSmall:
      text = "Record size is too small";
      break;
    case DbErr::kKeyTooLong:
      text = "Key length is greater than MaxKeyLen";
      break;
    case DbErr::kDataRecordSize:
      text = "Data File created with different record size";
      break;
    case DbErr::kIndexPageSize:
      text = "Index File created with different key or page size";
      break;
    case DbErr::kNoMemory:
      text = "Not enough memory for page stack";
      break;
    case DbErr::kIncompatible:
      text = "Incompatible database format. Recompile nodelist with the correct compiler.";
      break;
    case DbErr::kDamaged:
      text = "Database file is damaged";
      break;
    case DbErr::kTooLarge:
      text = "Database file is too large";
      break;
    default:
      return CountedString(ErrorText(static_cast<uint8_t>(code & 0xFF)).view(), 80);
  }
  return CountedString(text, 80);
}

bool ErrorFileWrite(const CountedString& name, int32_t record, const CountedString& message) {
  // Creating the file replaces an older report. If no handle is returned, nothing is written and
  // the caller logs that TACCESS.ERR was not written.
  const int handle = FileCreate("TACCESS.ERR", 0);
  if (handle == kNoHandle) return false;
  const LocalDateTime now = CurrentHost().Now();
  CountedString block;  // at most 255 characters
  block = "Vodiv Idazod Fatal Error generated at    ";
  block += TimeText(now.hour, now.minute, static_cast<char>(CountryInfo[13]), CountryInfo[17]);
  block += "  ";
  block += DateText(now.year, now.month, now.day, static_cast<char>(CountryInfo[11]), CountryInfo[0]);
  block += "\r\n";
  block += "Error ";
  block += NumberText(DbError);
  // When non-empty, the message already starts with ": " (DatabaseFatal builds it that way),
  // giving for example "Error 1007: Database file is damaged".
  block += message;
  block += "\r\n\r\n";
  // The number of bytes written is not checked here, nor for the second block.
  FileWrite(handle, block.data(), static_cast<uint32_t>(block.length()));
  // With an empty name, the report ends after the blank line, without the File and Record lines.
  if (!name.empty()) {
    block = "File: ";
    block += name;
    block += "\r\nRecord: ";
    block += LongText(record);
    block += "\r\n";
    FileWrite(handle, block.data(), static_cast<uint32_t>(block.length()));
  }
  FileClose(handle);
  return true;
}

void DatabaseFatal(uint16_t code, const CountedString& name, int32_t record) {
  // Set before the report is written, because ErrorFileWrite prints DbError rather than its own
  // argument.
  DbError = code;
  const CountedString shortName(name.view(), 66);
  CountedString message(80);
  const CountedString text = DbErrorText(code);
  // When the text is empty, the message stays empty, so neither the log line nor the report gets a
  // ": " separator.
  if (!text.empty()) {
    message = ": ";
    message += text;
  }
  std::string logged = "Database error " + std::to_string(code) + message.str();
  if (!shortName.empty()) logged += " (file " + shortName.str() + ", record " + std::to_string(record) + ")";
  // The report is written before the log line, so the logged text can say whether it was written.
  logged += ErrorFileWrite(shortName, record, message) ? ", reported in TACCESS.ERR" : ", TACCESS.ERR not written";
  RunLog(LogMark::kError, logged);
  EndWithError(kDatabaseErrorNumber);
}
