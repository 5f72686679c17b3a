#!/bin/sh
# Real links for the log scan, made by the host before the tests run (under Wine, a Unix directory
# symlink is the one kind of link a Windows program sees):
#   linked/home/log -> ../elsewhere          a home whose log folder is a link
#   inside/home/log/real.log                 a log folder holding a linked file and a linked folder
#   inside/home/log/file.log -> real.log
#   inside/home/log/sub -> ../../other       (other/y.log lies behind it)
set -e
rm -rf "$1"
mkdir -p "$1/linked/home" "$1/linked/elsewhere" "$1/inside/home/log" "$1/inside/other"
printf 'x\n' > "$1/linked/elsewhere/x.log"
ln -s ../elsewhere "$1/linked/home/log"
printf 'r\n' > "$1/inside/home/log/real.log"
ln -s real.log "$1/inside/home/log/file.log"
printf 'y\n' > "$1/inside/other/y.log"
ln -s ../../other "$1/inside/home/log/sub"
