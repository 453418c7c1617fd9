#!/bin/sh
set -e
python3 -m PyInstaller fenu.spec
