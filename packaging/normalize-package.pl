#!/usr/bin/perl
# normalize-package.pl PACKAGE: rewrites, in place, what CPack takes from
# the machine it runs on rather than from the packaged files.
#   .deb: the modes of the ar archive's members (debian-binary and the two
#     tarballs), which CPack's own files got from the umask: rw-r--r--, as
#     dpkg-deb gives them.
#   .zip: the owner in each entry's Unix extra field (0x7875), the building
#     user's: root's, as in the .deb.
# Every length and offset is checked against the file before it is used.
use strict;
use warnings;

my $path = shift or die "usage: $0 PACKAGE\n";
open(my $file, '<:raw', $path) or die "$path: $!\n";
my $bytes = do { local $/; <$file> };
close($file);
my $length = length($bytes);

sub fail { die "$path: $_[0]\n" }

if ($path =~ /\.deb$/) {
    substr($bytes, 0, 8) eq "!<arch>\n" or fail('not an ar archive');
    # Each member: a 60-byte header (its mode at 40, 8 characters; its size
    # at 48, 10 characters), then its bytes, padded to an even count.
    for (my $at = 8; $at < $length;) {
        $at + 60 <= $length or fail('a member header is cut short');
        my $size = substr($bytes, $at + 48, 10);
        $size =~ /^(\d+) *$/ or fail('a member has no size');
        substr($bytes, $at + 40, 8) = '100644  ';
        $at += 60 + $1 + $1 % 2;
    }
} elsif ($path =~ /\.zip$/) {
    # The end of the central directory: its entry count and its offset.
    my $end = rindex($bytes, "PK\x05\x06");
    $end >= 0 && $end + 22 <= $length or fail('no end of central directory');
    my ($count, $central) = unpack('v x4 V', substr($bytes, $end + 10, 10));
    for (1 .. $count) {
        $central + 46 <= $length && substr($bytes, $central, 4) eq "PK\x01\x02" or fail('a bad central header');
        my ($name_length, $extra_length, $comment_length) = unpack('v3', substr($bytes, $central + 28, 6));
        my $local = unpack('V', substr($bytes, $central + 42, 4));
        zero_owner($central + 46 + $name_length, $extra_length);
        $local + 30 <= $length && substr($bytes, $local, 4) eq "PK\x03\x04" or fail('a bad local header');
        my ($local_name_length, $local_extra_length) = unpack('v2', substr($bytes, $local + 26, 4));
        zero_owner($local + 30 + $local_name_length, $local_extra_length);
        $central += 46 + $name_length + $extra_length + $comment_length;
    }
} else {
    fail('neither a .deb nor a .zip');
}

# Zeroes the user and group of the 0x7875 field among the extra fields of
# `length` bytes at `at`: a version, then each id's size and bytes.
sub zero_owner {
    my ($at, $length_left) = @_;
    my $stop = $at + $length_left;
    $stop <= $length or fail('extra fields past the end');
    while ($at + 4 <= $stop) {
        my ($id, $size) = unpack('v2', substr($bytes, $at, 4));
        $at + 4 + $size <= $stop or fail('an extra field past its end');
        if ($id == 0x7875) {
            my $field = $at + 5;  # past the version
            for (1 .. 2) {
                $field < $at + 4 + $size or fail('a short owner field');
                my $id_size = ord(substr($bytes, $field, 1));
                $field + 1 + $id_size <= $at + 4 + $size or fail('an owner past its field');
                substr($bytes, $field + 1, $id_size) = "\0" x $id_size;
                $field += 1 + $id_size;
            }
        }
        $at += 4 + $size;
    }
}

open($file, '>:raw', $path) or die "$path: $!\n";
print $file $bytes;
close($file) or die "$path: $!\n";
