// Ids of the configuration tool's resources.
#pragma once
#define IDD_ACTOOL_FRAME 30001
