; Flatbed scanner of the CX5, always present: this add-on file has no
; "Exclude" entry and is therefore never switched off.

[objects]
CX_SCANNER_STATE=[? Snmp(.1.3.6.1.4.1.61212.6.1.0, 1) == 1 ?? $READY :: $OFFLINE ?]
CX_SCAN_RESOLUTIONS=List(150, 300, 600, 1200)

[object cache info]
CX_SCANNER_STATE=timed;60
CX_SCAN_RESOLUTIONS=static
