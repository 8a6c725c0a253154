; Stapling finisher of the LP 2400. Consulted after the model file: it only
; adds objects of its own.

[conditional]
Exclude=#LP_HAS_FINISHER == 0

[objects]
LP_STAPLER_STATE=[? Snmp(.1.3.6.1.4.1.61211.2.7.1.0, 0) == 0 ?? $STAPLER_EMPTY :: $READY ?]
LP_STAPLES_LEFT=Snmp(.1.3.6.1.4.1.61211.2.7.2.0, 0)

[object cache info]
LP_STAPLER_STATE=timed;60
LP_STAPLES_LEFT=timed;60
