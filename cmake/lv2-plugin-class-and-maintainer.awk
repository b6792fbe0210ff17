# JUCE 7.0.5 files every effect under the bare lv2:Plugin class, which hosts list as a generic
# "Plugin", and writes the maker's mail box as an empty IRI, which resolves to the bundle
# itself. Declare the class a host files a reverb under and the maker's address (-v mbox=...).
/^\ta lv2:Plugin ;$/ { print "\ta lv2:Plugin , lv2:ReverbPlugin ;"; next }
/^\t\tfoaf:mbox <> ;$/ { print "\t\tfoaf:mbox <mailto:" mbox "> ;"; next }
{ print }
