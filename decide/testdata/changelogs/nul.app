nul.app (1.0-1) unstable; urgency=medium

  * New upstream release.

 -- fenu packagers <packagers@example.org>  Mon, 21 Sep 2026 10:57:40 +0000
