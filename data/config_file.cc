#include "data/config_file.h"

namespace qav {

std::string WriteConfigFile(FileSystem& files, std::string_view qav_directory,
                            const ConfigFile& config) {
  std::string path(qav_directory);
  path += kConfigFileName;
  TextWriter writer(files);
  // The door reads its settings from a file: a FIFO or a device there is no place for them.
  writer.Create(path, SpecialFile::kRefuse);
  std::string written = writer.path();
  for (const std::string* line :
       {&config.BbsType, &config.DoorFilePath, &config.BbsName, &config.SysopName,
        &config.LockedBaud, &config.ColorBulletinPath, &config.MonoBulletinPath}) {
    writer.WriteLine(*line);
  }
  writer.Close();
  return written;
}

// A line is there when it ended, or when the data ended after some of it.
std::string BulletinPathReader::ReadCountedLine(std::source_location where) {
  std::string line = reader_.ReadLine(where);
  if (reader_.line_ended() || !line.empty()) ++lines_;
  return line;
}

void BulletinPathReader::Begin(std::source_location where) {
  reader_.Open(kConfigFileName, where);
  lines_ = 0;
  for (std::string& setting : door_settings_) setting = ReadCountedLine(where);
}

BulletinPaths BulletinPathReader::Finish(std::source_location where) {
  BulletinPaths paths;
  paths.ColorBulletinPath = ReadCountedLine(where);
  paths.MonoBulletinPath = ReadCountedLine(where);
  paths.path = reader_.path();
  paths.lines = lines_;
  paths.door_settings = door_settings_;
  if (reader_.lone_line_feed_read()) {
    paths.shape = ConfigShape::kLoneLineFeeds;
  } else if (lines_ < 7) {
    paths.shape = ConfigShape::kTooFewLines;
  }
  reader_.Close(where);
  return paths;
}

BulletinPaths ReadBulletinPaths(FileSystem& files) {
  BulletinPathReader reader(files);
  reader.Begin();
  return reader.Finish();
}

}  // namespace qav
