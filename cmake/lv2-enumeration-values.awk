# JUCE 7.0.5 writes the scale points of a choice parameter as normalised values (0, 1/6 ... 1)
# while it declares the plain range (0 ... 6) and reads incoming values as plain ones, so hosts
# label and set every entry but the first wrongly. Number each enumeration's points 0, 1, 2 ...
/lv2:portProperty lv2:enumeration/ { inEnumeration = 1; entry = 0 }
inEnumeration && /rdf:value/ { sub(/rdf:value [^ ;]+/, "rdf:value " entry); entry++ }
/ \.$/ { inEnumeration = 0 }
{ print }
