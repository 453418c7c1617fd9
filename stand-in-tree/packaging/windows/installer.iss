[Setup]
AppName=fenu
AppVersion=2.2.16
