// The helper takes no arguments and shows nothing: its exit code is its report.
#include "HelperJob.h"

int main() { return qvriluh::RunHelperJob(); }
