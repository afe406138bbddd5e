// Prints the thresholds ImageJ's Auto Threshold gives for a table of 256-bin
// histograms, as C++ initialisers for tests/photo/threshold_cases.inc. ImageJ
// serves only as a black box here; the test needs no Java.
//
// Run from the repository's top (Debian: apt-get install libij-java):
//   javac -d /tmp -cp /usr/share/java/ij.jar tests/data/thresholds/Oracle.java &&
//   java -cp /tmp:/usr/share/java/ij.jar Oracle examples/photos/synthetic-fisheye.jpg \
//     > tests/photo/threshold_cases.inc
import ij.process.AutoThresholder;
import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.io.File;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import javax.imageio.ImageIO;

public class Oracle {
  static final String[] NAMES = {"default", "huang", "intermodes", "isodata", "li", "maxentropy",
      "mean", "minerror", "minimum", "moments", "otsu", "percentile", "renyientropy", "shanbhag",
      "triangle", "yen"};
  static final AutoThresholder.Method[] METHODS = {AutoThresholder.Method.Default,
      AutoThresholder.Method.Huang, AutoThresholder.Method.Intermodes,
      AutoThresholder.Method.IsoData, AutoThresholder.Method.Li,
      AutoThresholder.Method.MaxEntropy, AutoThresholder.Method.Mean,
      AutoThresholder.Method.MinError, AutoThresholder.Method.Minimum,
      AutoThresholder.Method.Moments, AutoThresholder.Method.Otsu,
      AutoThresholder.Method.Percentile, AutoThresholder.Method.RenyiEntropy,
      AutoThresholder.Method.Shanbhag, AutoThresholder.Method.Triangle,
      AutoThresholder.Method.Yen};

  static double gauss(int i, double mu, double sigma) {
    return Math.exp(-0.5 * (i - mu) * (i - mu) / (sigma * sigma));
  }

  public static void main(String[] args) throws Exception {
    List<String> names = new ArrayList<>();
    List<int[]> table = new ArrayList<>();
    int[] h = new int[256];
    for (int i = 0; i < 256; i++) h[i] = (int) Math.round(3000 * gauss(i, 60, 18) + 1800 * gauss(i, 190, 25));
    names.add("bimodal"); table.add(h);
    h = new int[256];
    for (int i = 0; i < 256; i++) h[i] = (int) Math.round(5000 * Math.pow(i / 40.0, 2) * Math.exp(-i / 20.0));
    names.add("unimodal skewed"); table.add(h);
    h = new int[256];
    h[40] = 700; h[200] = 300;
    names.add("two spikes"); table.add(h);
    h = new int[256];
    for (int i = 0; i < 256; i++) h[i] = 100 + (i * 7) % 5;
    names.add("nearly flat"); table.add(h);
    h = new int[256];
    for (int i = 0; i < 256; i++) h[i] = (int) Math.round(400 * gauss(i, 30, 8) + 150 * gauss(i, 120, 40) + 900 * gauss(i, 235, 6));
    names.add("canopy, mixed and sky"); table.add(h);
    h = new int[256];
    for (int i = 0; i < 256; i++) h[i] = (i >= 100 && i <= 140) ? (int) Math.round(1000 * gauss(i, 115, 6) + 400 * gauss(i, 133, 3)) : 0;
    names.add("narrow range, empty ends"); table.add(h);
    // Small flat ranges, where a bin's own pixels sit on one side or the other.
    h = new int[256];
    for (int i = 1; i <= 6; i++) h[i] = 1;
    names.add("flat 1 to 6"); table.add(h);
    h = new int[256];
    for (int i = 20; i <= 60; i++) h[i] = 50;
    names.add("flat 20 to 60"); table.add(h);
    if (args.length > 0) {
      BufferedImage image = ImageIO.read(new File(args[0]));
      h = new int[256];
      for (int y = 0; y < image.getHeight(); y++)
        for (int x = 0; x < image.getWidth(); x++) h[image.getRGB(x, y) & 0xff]++;
      names.add("blue of examples/photos/synthetic-fisheye.jpg"); table.add(h);
    }
    Random random = new Random(20261218L);
    for (int r = 0; r < 4; r++) {
      h = new int[256];
      int peaks = 1 + random.nextInt(3);
      for (int p = 0; p < peaks; p++) {
        double mu = 20 + random.nextInt(216), sigma = 3 + random.nextInt(30), height = 100 + random.nextInt(5000);
        for (int i = 0; i < 256; i++) h[i] += (int) Math.round(height * gauss(i, mu, sigma));
      }
      for (int i = 0; i < 256; i++) h[i] += random.nextInt(20);
      names.add("random " + (r + 1)); table.add(h);
    }
    for (int c = 0; c < table.size(); c++) {
      int[] bins = table.get(c);
      StringBuilder out = new StringBuilder("{\"" + names.get(c) + "\",\n {");
      for (int i = 0; i < 256; i++) out.append(i == 0 ? "" : i % 16 == 0 ? ",\n  " : ", ").append(bins[i]);
      out.append("},\n {");
      for (int m = 0; m < METHODS.length; m++) {
        // ImageJ logs a method that finds no threshold and returns 0; the
        // table holds -1 there, a histogram the program refuses.
        PrintStream out0 = System.out;
        ByteArrayOutputStream log = new ByteArrayOutputStream();
        System.setOut(new PrintStream(log));
        int t = new AutoThresholder().getThreshold(METHODS[m], bins.clone());
        System.setOut(out0);
        if (log.toString().contains("not found")) t = -1;
        out.append(m == 0 ? "" : ", ").append("{\"").append(NAMES[m]).append("\", ").append(t).append("}");
      }
      out.append("}},");
      System.out.println(out);
    }
  }
}
