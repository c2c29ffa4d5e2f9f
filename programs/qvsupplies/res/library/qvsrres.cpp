// The reorder resource library holds resources only.
