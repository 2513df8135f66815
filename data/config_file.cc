#include "data/config_file.h"

namespace qav {

void WriteConfigFile(FileSystem& files, std::string_view qav_directory, const ConfigFile& config) {
  std::string path(qav_directory);
  path += kConfigFileName;
  TextWriter writer(files);
  // The door reads its settings from a file: a FIFO or a device there is no place for them.
  writer.Create(path, SpecialFile::kRefuse);
  for (const std::string* line :
       {&config.BbsType, &config.DoorFilePath, &config.BbsName, &config.SysopName,
        &config.LockedBaud, &config.ColorBulletinPath, &config.MonoBulletinPath}) {
    writer.WriteLine(*line);
  }
  writer.Close();
}

void BulletinPathReader::Begin(std::source_location where) {
  reader_.Open(kConfigFileName, where);
  for (int line = 1; line <= 5; ++line) reader_.ReadLine(where);
}

BulletinPaths BulletinPathReader::Finish(std::source_location where) {
  BulletinPaths paths;
  paths.ColorBulletinPath = reader_.ReadLine(where);
  paths.MonoBulletinPath = reader_.ReadLine(where);
  reader_.Close(where);
  return paths;
}

BulletinPaths ReadBulletinPaths(FileSystem& files) {
  BulletinPathReader reader(files);
  reader.Begin();
  return reader.Finish();
}

}  // namespace qav
