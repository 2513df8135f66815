/*
 * Draws coloured text piece by piece; the last run's colours stay in force afterwards.
 */
#include "config/text_runs.h"

namespace qav {

void WriteRuns(Console& console, std::span<const TextRun> runs) {
  for (const TextRun& run : runs) {
    console.SetForeground(run.foreground);
    console.SetBackground(run.background);
    console.WriteText(run.text);
  }
}

}  // namespace qav
