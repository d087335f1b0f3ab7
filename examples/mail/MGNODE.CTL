; MGNODE.CTL: the control file of the sample mail directory.
; Numbers of our own exchange are dialled without their country and area code.
DIAL
1-555-555- 555-
END
USE ZONE 21
; What calls cost, and at what speed they may be made.
COST 10 80
1-555-555- 0 9600
END
; A node whose listed number is not the one to dial.
PHONE 2101/2 1-555-555-0199
