# The media's programs, as the machine keeps a program: a file that names
# the build's program it runs (cmake -DOUT=<media> -P programs.cmake).
file(WRITE ${OUT}/qvcdfront.exe "#qvprogram qvcdfront\n")
file(WRITE ${OUT}/Setup/qvinstaller.exe "#qvprogram qvinstaller\n")
# The installation package is the life's own host, which notes how it was
# started (qvlife's package mode).
file(WRITE ${OUT}/Setup/setup.exe "#qvprogram qvlife\n")
# The device console the package brings (its uninstall removes the USB
# printer's Plug and Play node with it), as its 32-bit and 64-bit programs.
file(WRITE ${OUT}/Setup/qvdevcon.exe "#qvprogram qvdevcon\n")
file(WRITE ${OUT}/Setup/qvdevc64.exe "#qvprogram qvdevcon\n")
