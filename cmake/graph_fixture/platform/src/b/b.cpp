// b.cpp: nothing of a.
