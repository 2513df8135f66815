# The QAV night for /etc/cron.d: every ad one day older, then fresh bulletins.
# Copy it as root to a name without a dot (cron passes over /etc/cron.d files with one):
#   cp /usr/share/doc/qav/examples/qav.cron.d /etc/cron.d/qav
# then set the QAV directory, the user the door and the BBS run as (the sixth field) and one
# QAV_DRIVE_X for each DOS drive that the paths in QAV.CFG name, and take the # off the last line.
# Nothing runs until then.
# On success both programs are silent; a failed night's screen and error come as mail to
# MAILTO (the local mail of root unless set below).
# --wait=3600: a run still at work in the QAV directory (a qavcfg left open in a terminal, a
# night run by hand) is waited for up to an hour instead of costing the night.
# qavcheck --quiet first mails what needs doing (nothing when all is well); the night runs after
# it whatever it found.
#
#MAILTO=root
# m h dom mon dow user  command
#15 4 * * *  bbs  cd /srv/bbs/qav && { QAV_DRIVE_C=/srv/dos/c /usr/bin/qavcheck --quiet; QAV_DRIVE_C=/srv/dos/c /usr/bin/qavmaint --wait=3600 && QAV_DRIVE_C=/srv/dos/c /usr/bin/qavbull --wait=3600; }
