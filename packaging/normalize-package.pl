#!/usr/bin/perl
# normalize-package.pl PACKAGE: rewrites, in place, what CPack takes from
# the machine it runs on rather than from the packaged files.
#   .deb: the modes of the ar archive's members (debian-binary and the two
#     tarballs), which CPack's own files got from the umask: rw-r--r--, as
#     dpkg-deb gives them. And the control file's Installed-Size, which
#     CPack adds up from the staged files' sizes as their filesystem reports
#     them (a folder is 4 KiB on ext4 and a few bytes on tmpfs): computed
#     again from what the package holds, as dpkg-gencontrol does, each file's
#     size in KiB rounded up, and one KiB for each folder or link.
#   .zip: the owner in each entry's Unix extra field (0x7875), the building
#     user's: root's, as in the .deb. And the order of the entries, which
#     CPack takes from a directory listing: sorted by name.
# Every length and offset is checked against the file before it is used.
use strict;
use warnings;
use IO::Compress::Gzip qw(gzip $GzipError);
use IO::Uncompress::Gunzip qw(gunzip $GunzipError);

my $path = shift or die "usage: $0 PACKAGE\n";
open(my $file, '<:raw', $path) or die "$path: $!\n";
my $bytes = do { local $/; <$file> };
close($file);

sub fail { die "$path: $_[0]\n" }

if ($path =~ /\.deb$/) {
    $bytes = normalize_deb($bytes);
} elsif ($path =~ /\.zip$/) {
    $bytes = normalize_zip($bytes);
} else {
    fail('neither a .deb nor a .zip');
}

open($file, '>:raw', $path) or die "$path: $!\n";
print $file $bytes;
close($file) or die "$path: $!\n";

sub normalize_deb {
    my ($deb) = @_;
    my $length = length($deb);
    substr($deb, 0, 8) eq "!<arch>\n" or fail('not an ar archive');
    # Each member: a 60-byte header (its name at 0, 16 characters; its mode
    # at 40, 8 characters; its size at 48, 10 characters), then its bytes,
    # padded to an even count.
    my @members;
    for (my $at = 8; $at < $length;) {
        $at + 60 <= $length or fail('a member header is cut short');
        my ($size) = substr($deb, $at + 48, 10) =~ /^(\d+) *$/ or fail('a member has no size');
        $at + 60 + $size <= $length or fail('a member is cut short');
        my $header = substr($deb, $at, 60);
        substr($header, 40, 8) = '100644  ';
        my ($name) = substr($header, 0, 16) =~ /^([^ \/]*)/;
        push @members, { name => $name, header => $header, data => substr($deb, $at + 60, $size) };
        $at += 60 + $size + $size % 2;
    }
    my ($control) = grep { $_->{name} eq 'control.tar.gz' } @members;
    my ($data) = grep { $_->{name} eq 'data.tar.gz' } @members;
    $control && $data or fail('no control.tar.gz and data.tar.gz');
    $control->{data} = with_installed_size($control->{data}, installed_size($data->{data}));

    my $out = "!<arch>\n";
    for my $member (@members) {
        my $size = length($member->{data});
        substr($member->{header}, 48, 10) = sprintf('%-10d', $size);
        $out .= $member->{header} . $member->{data} . ($size % 2 ? "\n" : '');
    }
    return $out;
}

# The members of a tar archive, each { header, data, type, name, size }, up
# to the two zero blocks that end it.
sub tar_members {
    my ($tar) = @_;
    my @members;
    for (my $at = 0; $at + 512 <= length($tar);) {
        my $header = substr($tar, $at, 512);
        last if $header eq "\0" x 512;
        my ($name, $size, $type) = unpack('Z100 x24 A12 x20 a1', $header);
        $size =~ /^[0-7]+\0?$/ or fail("a tar member with no size in $name");
        $size = oct($size);
        $at + 512 + $size <= length($tar) or fail("tar member $name is cut short");
        push @members, { header => $header, data => substr($tar, $at + 512, $size), type => $type,
            name => $name, size => $size };
        $at += 512 + $size + (512 - $size % 512) % 512;
    }
    return @members;
}

sub installed_size {
    my ($compressed) = @_;
    gunzip(\$compressed => \my $tar) or fail("data.tar.gz: $GunzipError");
    my $kib = 0;
    for my $member (tar_members($tar)) {
        my $type = $member->{type};
        next if $type =~ /^[LKxg]$/;  # a long name or extended header for the next member
        $kib += ($type eq '0' || $type eq "\0") ? int(($member->{size} + 1023) / 1024) : 1;
    }
    return $kib;
}

# The control tarball, with its control file's Installed-Size set to `kib`.
sub with_installed_size {
    my ($compressed, $kib) = @_;
    gunzip(\$compressed => \my $tar) or fail("control.tar.gz: $GunzipError");
    my $out = '';
    my $found = 0;
    for my $member (tar_members($tar)) {
        my ($header, $data) = ($member->{header}, $member->{data});
        if ($member->{name} =~ m{^(\./)?control$}) {
            $data =~ s/^Installed-Size: \d+$/Installed-Size: $kib/m or fail('its control file has no Installed-Size');
            $found = 1;
            substr($header, 124, 12) = sprintf('%011o', length($data)) . "\0";
            substr($header, 148, 8) = ' ' x 8;
            substr($header, 148, 8) = sprintf('%06o', unpack('%32C*', $header)) . "\0 ";
        }
        $out .= $header . $data . "\0" x ((512 - length($data) % 512) % 512);
    }
    $found or fail('no control file in control.tar.gz');
    $out .= "\0" x 1024;
    # No name and no time in the gzip header: the same bytes every time.
    gzip(\$out => \my $gz, -Level => 9, Minimal => 1) or fail("control.tar.gz: $GzipError");
    return $gz;
}

sub normalize_zip {
    my ($zip) = @_;
    my $length = length($zip);
    # The end of the central directory: its entry count, size and offset.
    my $end = rindex($zip, "PK\x05\x06");
    $end >= 0 && $end + 22 <= $length or fail('no end of central directory');
    my ($count, $central_size, $central) = unpack('v V V', substr($zip, $end + 10, 10));
    $central + $central_size == $end or fail('the central directory does not end where it should');
    my $directory_start = $central;
    my @entries;
    for (1 .. $count) {
        $central + 46 <= $end && substr($zip, $central, 4) eq "PK\x01\x02" or fail('a bad central header');
        my ($name_length, $extra_length, $comment_length) = unpack('v3', substr($zip, $central + 28, 6));
        my $record_length = 46 + $name_length + $extra_length + $comment_length;
        $central + $record_length <= $end or fail('a central header past the directory');
        my $local = unpack('V', substr($zip, $central + 42, 4));
        zero_owner(\$zip, $central + 46 + $name_length, $extra_length);
        $local + 30 <= $length && substr($zip, $local, 4) eq "PK\x03\x04" or fail('a bad local header');
        my ($local_name_length, $local_extra_length) = unpack('v2', substr($zip, $local + 26, 4));
        zero_owner(\$zip, $local + 30 + $local_name_length, $local_extra_length);
        push @entries, { name => substr($zip, $central + 46, $name_length), local => $local,
            at => $central, length => $record_length };
        $central += $record_length;
    }
    # Each entry's local part (header, data and any data descriptor) runs
    # up to the next one's, the last up to the central directory.
    my @by_offset = sort { $a->{local} <=> $b->{local} } @entries;
    for my $i (0 .. $#by_offset) {
        my $next = $i < $#by_offset ? $by_offset[$i + 1]{local} : $directory_start;
        $by_offset[$i]{local_bytes} = substr($zip, $by_offset[$i]{local}, $next - $by_offset[$i]{local});
    }
    !@by_offset || $by_offset[0]{local} == 0 or fail('bytes before the first entry');
    my ($locals, $directory) = ('', '');
    for my $entry (sort { $a->{name} cmp $b->{name} } @entries) {
        my $record = substr($zip, $entry->{at}, $entry->{length});
        substr($record, 42, 4) = pack('V', length($locals));
        $locals .= $entry->{local_bytes};
        $directory .= $record;
    }
    my $tail = substr($zip, $end);
    substr($tail, 16, 4) = pack('V', length($locals));
    return $locals . $directory . $tail;
}

# Zeroes the user and group of the 0x7875 field among the extra fields of
# `length` bytes at `at` in the zip: a version, then each id's size and bytes.
sub zero_owner {
    my ($zip, $at, $length_left) = @_;
    my $stop = $at + $length_left;
    $stop <= length($$zip) or fail('extra fields past the end');
    while ($at + 4 <= $stop) {
        my ($id, $size) = unpack('v2', substr($$zip, $at, 4));
        $at + 4 + $size <= $stop or fail('an extra field past its end');
        if ($id == 0x7875) {
            my $field = $at + 5;  # past the version
            for (1 .. 2) {
                $field < $at + 4 + $size or fail('a short owner field');
                my $id_size = ord(substr($$zip, $field, 1));
                $field + 1 + $id_size <= $at + 4 + $size or fail('an owner past its field');
                substr($$zip, $field + 1, $id_size) = "\0" x $id_size;
                $field += 1 + $id_size;
            }
        }
        $at += 4 + $size;
    }
}
