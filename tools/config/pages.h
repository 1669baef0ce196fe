// The wizard's pages as the configuration sees them, for programs without
// the wizard: the page table registered with configuration factories only,
// and a printout of each page's configuration with its composed pictures.
#pragma once

#include <string>
#include <vector>

#include "config/page_config.h"

namespace config {

// Registers the wizard's eighteen page numbers with their names, levels
// and configuration factories (no page objects); once per process.
void RegisterWizardPageConfigs();

// Prints every page's configuration; for each client size, the picture
// chosen and its placement. With a folder, each page's pictures composed
// for each size are written there as PNG ("<state>-<name>-<w>x<h>.png").
void PrintPages(CConfigInfo& config, const std::vector<SIZE>& clientSizes, const std::string& pngFolder);

// The page's pictures drawn into a client area of that size, as the page
// paints them, in a bitmap the caller deletes.
HBITMAP ComposePage(CConfigInfo::DialogInfo& page, SIZE client);

}  // namespace config
