#ifndef QAV_CONFIG_CONFIGURATION_DIALOG_H_
#define QAV_CONFIG_CONFIGURATION_DIALOG_H_

#include <array>
#include <string>
#include <string_view>

#include "config/questions.h"
#include "console/console.h"
#include "files/file_system.h"

namespace qav {

/// A directory answer made whole: one that does not end in "\", "/" or a drive's ":" gets the
/// separator of its form, "/" for a Linux path (it holds "/" and no "\"), "\" for a DOS path;
/// empty (the current directory) stays empty.
std::string WithFinalSeparator(std::string_view directory);

/// Blanks the help box and writes question `question`'s (1 to 8) help lines in white.
void ShowQuestionHelp(Console& console, int question);

/// Sweeps the prompt and answer away right to left from the column left of the cursor to column
/// 12 (5 ms a column), sounds the chime, and blanks the whole prompt row.
void WipeAnswer(Console& console);

/// The set-up: draws the banner, asks the eight questions on the prompt row, writes QAV.CFG into
/// the directory of the first answer (the run ends with 3 when that directory is missing) and
/// shows the done screen. The QAV and door-file directories get their final separator
/// (WithFinalSeparator). An answer file's line that a field refuses ends the run with RunRefused
/// (65) naming the question, the field's length and the answer, before QAV.CFG is touched;
/// answers that end before the last question, with 255 naming the question they ended at.
/// Returns the closing note for the sysop: where the data files and QAV.CFG each went when they
/// are not in one directory (WhereFilesWent), else empty.
std::string RunConfigurationDialog(Console& console, FileSystem& files);

/// Writes QAV.CFG from the eight answers in question order: the first, the QAV directory, says
/// where; the QAV and door-file directories get their final separator (WithFinalSeparator).
/// Returns the whole path written.
std::string WriteAnswers(FileSystem& files, const std::array<std::string, kQuestionCount>& answers);

/// The line telling the sysop that the data files lie in the current directory and QAV.CFG,
/// written at `config_path`, elsewhere; empty when QAV.CFG lies in the current directory.
std::string WhereFilesWent(FileSystem& files, const std::string& config_path);

}  // namespace qav

#endif  // QAV_CONFIG_CONFIGURATION_DIALOG_H_
