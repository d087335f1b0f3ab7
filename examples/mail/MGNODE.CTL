; MGNODE.CTL: the control file of the sample mail directory.
; Numbers of our own exchange are dialled without their country and area code.
DIAL
1-555-555- 555-
END
USE ZONE 21
