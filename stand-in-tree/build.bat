@echo off
python -m PyInstaller fenu.spec
