// The disk check's view of the wizard page that asks for it.
#pragma once

namespace engine {

// The wizard page that checks the disk: its frame's wait cursor and the
// disk usage dialog it opens when a drive lacks space.
class IDiskSpacePage {
 public:
  virtual ~IDiskSpacePage() = default;
  virtual void SetWaitCursor(bool on) = 0;
  // Runs the disk usage dialog; ERROR_DISK_FULL when the user neither
  // continued nor freed enough space.
  virtual int RunDiskUsageDialog() = 0;
};

}  // namespace engine
